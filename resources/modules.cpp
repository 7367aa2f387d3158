/*
 * Maps upper-cased names to byte ranges in files and unpacks those ranges on request. A lookup
 * that misses in the table makes FindOrLoadModule pass candidate files to LoadContainer, which
 * adds entries through Register, and then look again. The text and line functions fetch the bytes
 * of the entry found through EntryBytes and ReadFileRange. All of them share the one table behind
 * Table(), so a different program file must be set before the lookups that should use it.
 */
#include "resources/modules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>

#include "log/log.h"
#include "resources/packed.h"
#include "util/number.h"
#include "util/startup.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

struct ModuleTable {
  std::vector<TLumModule> modules;
  std::string programFile;
  // Tells "not asked yet" from a link that could not be read: the empty path of a failure is kept,
  // not retried.
  bool programFileSet = false;
  std::optional<std::string> listedFolder;
  std::vector<std::string> folderFiles;
};

ModuleTable& Table() {
  static ModuleTable table;
  return table;
}

const std::vector<std::string>& SharedEmptyList() {
  static const std::vector<std::string> empty;
  return empty;
}

std::time_t FileAgeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

// Only a dot inside the last path part counts, and not as its final character: "dir/a.b" passes,
// "a.b/c", "dir/.x" and "a." do not.
bool HasExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
         dot + 1 < path.size();
}

// A catalogue number field; anything that is not a decimal number that fits
// reads as 0.
std::int32_t CatalogueNumber(std::string_view field) {
  // The largest accepted value, 2147483647, has ten digits; a longer field reads as 0 even when it
  // only has leading zeros.
  if (field.size() > 10) return 0;
  return ParseNumber<std::int32_t>(field, 0, std::numeric_limits<std::int32_t>::max()).value_or(0);
}

// The name must already be upper-cased, since FindModule converts only the name it is given.
// Appending may move the modules, so no TLumModule reference may be held across a call.
void Register(TLumModule module) {
  if (FindModule(module.Name) >= 0) return;  // the first registration of a name wins
  Table().modules.push_back(std::move(module));
}

std::string EntryBytes(const TLumModule& m) {
  // This test has to come first: the next one would reject the -1 that marks a whole file.
  if (m.Size == -1) return ReadFileRange(m.FileName, 0, -1);
  // ReadFileRange would take a negative offset as counting from the end.
  if (m.Offset < 0 || m.Size < 0) return {};
  return ReadFileRange(m.FileName, m.Offset, m.Size);
}

}  // namespace

std::string BesideProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return ProgramFolder() + name;
}

std::string ReadFileRange(const std::string& path, std::int64_t offset, std::int64_t size) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  // Plain descriptors rather than a file stream: the streams' locale set-up
  // would be the program's only use of them before its first window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Opening a directory for reading succeeds, so it needs a test of its own.
  if (fd < 0 || fs::is_directory(path, ec)) {
    if (fd >= 0) ::close(fd);
    LogLine("Couldn't open " + path);
    return {};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::int64_t length = ::lseek(fd, 0, SEEK_END);
  if (length < 0) {
    LogLine("Couldn't open " + path);
    return {};
  }
  // With 100 bytes, offset -16 starts at 84; with 10 bytes it gives -6, raised to 0, so the caller
  // gets fewer bytes than it asked for.
  std::int64_t start = offset < 0 ? length + offset : offset;
  if (start < 0) start = 0;
  if (start > length) return {};
  std::int64_t count = size < 0 ? length - start : size;
  // Comparing with the remainder avoids start + size, which could overflow for a huge size.
  if (count > length - start) count = length - start;
  if (count <= 0) return {};
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    LogLine("EOutOfMemory exception raised at LoadStrFromFileStream " + std::to_string(count) +
            " bytes.");
    return {};
  }
  std::size_t got = 0;
  // One pread may deliver less than asked, so reading goes on until the range is full, the file
  // ends early or an error occurs; what was read by then is returned.
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                              static_cast<off_t>(start) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

const std::string& RunningProgramFile() {
  auto& t = Table();
  if (!t.programFileSet) {
    std::error_code ec;
    t.programFile = fs::read_symlink("/proc/self/exe", ec).string();
    t.programFileSet = true;
  }
  return t.programFile;
}

// Entries already registered from the former file stay until ResetModuleTable.
void SetRunningProgramFile(std::string path) {
  Table().programFile = std::move(path);
  Table().programFileSet = true;
}

// Ends the life of every list ModuleLines has handed out by reference; the program file path is
// kept.
void ResetModuleTable() {
  Table().modules.clear();
  Table().listedFolder.reset();
  Table().folderFiles.clear();
}

const std::vector<std::string>& ProgramFolderBitmapFiles() {
  auto& t = Table();
  const std::string& folder = ProgramFolder();
  // An unset listedFolder differs from any string, so the first call always lists.
  if (t.listedFolder != folder) {
    t.folderFiles.clear();
    // The plain directory stream and a look at each name's end only: an
    // installed program's folder holds thousands of files and hardly ever a
    // bitmap, and a path object for each of them was the bulk of the cost.
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".bmp"))
          t.folderFiles.emplace_back(name);
      }
      ::closedir(dir);
    }
    // Set even when the folder could not be opened, so the failure is not repeated for each
    // picture.
    t.listedFolder = folder;
  }
  return t.folderFiles;
}

const std::vector<TLumModule>& TLumModules() { return Table().modules; }

int FindModule(std::string_view name) {
  const std::string upper = UpperText(name);
  const auto& modules = Table().modules;
  for (std::size_t i = 0; i < modules.size(); ++i)
    if (modules[i].Name == upper) return static_cast<int>(i);
  return -1;
}

static bool LoadContainerFile(const std::string& path) {
  const std::string fileName = BesideProgram(path);
  const std::string trailer = ReadFileRange(fileName, -16, 16);
  if (trailer.size() == 16 && trailer.compare(0, 4, "TMI:") == 0) {
    // Both are unsigned 32-bit values, so once widened they cannot turn into the negative
    // arguments that ReadFileRange treats specially.
    const std::uint32_t offset = ReadLe32(trailer, 4);
    const std::uint32_t size = ReadLe32(trailer, 8);
    const std::vector<std::string> lines = UnpackLines(ReadFileRange(fileName, offset, size));
    const std::time_t age = FileAgeOf(fileName);
    for (const auto& line : lines) {
      // Each call takes the next field off the front of rest, so the order is fixed: "A;100;20"
      // gives name A, offset 100, size 20.
      std::string rest = line;
      TLumModule m;
      m.Name = UpperText(TakeToken(rest, ";"));
      m.Offset = CatalogueNumber(TakeToken(rest, ";"));
      m.Size = CatalogueNumber(TakeToken(rest, ";"));
      m.FileName = fileName;
      m.FileAge = age;
      Register(std::move(m));
    }
    return !lines.empty();
  }
  // Without a trailer the program file holds no entries, and it must not be unpacked whole as a
  // standalone one.
  if (path == RunningProgramFile()) return false;
  auto lines =
      std::make_unique<std::vector<std::string>>(UnpackLines(ReadFileRange(fileName, 0, -1)));
  if (!lines->empty()) {
    TLumModule m;
    // The name as asked for, not the joined path, so that the caller's next FindModule matches it.
    m.Name = UpperText(path);
    m.Offset = 0;
    m.Size = -1;
    m.FileName = fileName;
    m.FileAge = FileAgeOf(fileName);
    m.Lines = std::move(lines);
    Register(std::move(m));
  }
  return false;
}

bool LoadContainer(const std::string& path) {
  // Names asked for are only tried as files when they carry an extension;
  // the program's own file has none on this platform and is always tried.
  const bool ownFile = path == RunningProgramFile() || path == ProgramFolder() + AppName();
  if (!ownFile && !HasExtension(path)) return false;
  return LoadContainerFile(path);
}

int FindOrLoadModule(std::string_view nameView) {
  int index = FindModule(nameView);
  if (index >= 0) return index;
  const std::string name(nameView);
  const std::string candidates[] = {name, RunningProgramFile(), ProgramFolder() + AppName()};
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    // The result is ignored because a standalone file gives false even when it was registered;
    // only the new lookup decides.
    LoadContainer(candidate);
    index = FindModule(nameView);
    if (index >= 0) break;
  }
  return index;
}

std::string ModuleText(std::string_view name) {
  const int index = FindOrLoadModule(name);
  if (index < 0) return {};
  return UnpackEntry(EntryBytes(Table().modules[static_cast<std::size_t>(index)]));
}

const std::vector<std::string>& ModuleLines(std::string_view name) {
  const int index = FindOrLoadModule(name);
  if (index < 0) return SharedEmptyList();
  TLumModule& m = Table().modules[static_cast<std::size_t>(index)];
  // A standalone file usually has its lines already, from the unpacking that recognised it. The
  // list lives behind its own pointer, so the returned reference survives growth of the table, but
  // not TakeModuleLines or ResetModuleTable.
  if (!m.Lines) m.Lines = std::make_unique<std::vector<std::string>>(UnpackLines(EntryBytes(m)));
  return *m.Lines;
}

std::vector<std::string> TakeModuleLines(std::string_view name) {
  const int index = FindOrLoadModule(name);
  if (index < 0) return {};
  TLumModule& m = Table().modules[static_cast<std::size_t>(index)];
  if (!m.Lines) return UnpackLines(EntryBytes(m));
  std::vector<std::string> lines = std::move(*m.Lines);
  // A moved-from list left here would make ModuleLines serve it instead of reading the entry
  // again.
  m.Lines.reset();
  return lines;
}
