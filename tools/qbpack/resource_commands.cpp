// qbpack commands for packed entries, the resource block of a program file,
// its pictures and its language texts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>

#include "lang/lang.h"
#include "resources/bitmap.h"
#include "resources/container.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "tools/qbpack/commands.h"
#include "util/checksum.h"
#include "util/file_replace.h"
#include "util/number.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

int Usage(const char* usage) {
  std::cerr << "qbpack: usage: qbpack " << usage << "\n";
  return 2;
}

// Fills file and info together, because the offsets in info refer to the bytes in file. rc is
// written only on failure. The trailer is checked before the catalogue so that a file without
// resources gets its own message.
bool ReadContainer(const std::string& path, std::string& file, TContainerInfo& info, int& rc) {
  std::optional<std::string> content = ReadFileContent(path);
  if (!content) {
    rc = Fail("cannot read " + path);
    return false;
  }
  file = std::move(*content);
  info = InspectContainer(file);
  if (!info.HasTrailer) {
    rc = Fail(path + " carries no resource block (no \"TMI:\" trailer)");
    return false;
  }
  if (!info.CatalogueValid) {
    rc = Fail(path + ": the catalogue entry fails its checks");
    return false;
  }
  return true;
}

// The entry of that name (without case), or an error code.
bool FindEntry(const std::string& path, const std::string& name, std::string& entry, int& rc) {
  std::string file;
  TContainerInfo info;
  if (!ReadContainer(path, file, info, rc)) return false;
  // The argument is UTF-8; it is converted before the change to capitals because UpperText maps
  // code page 1250 bytes. item.Name is compared as it stands.
  const std::string wanted = UpperText(Utf8ToCp1250(name));
  for (const auto& item : ContainerItems(file, info)) {
    if (item.Name != wanted) continue;
    entry = item.Entry;
    return true;
  }
  rc = Fail("no entry named \"" + name + "\" in " + path + "; see qbpack list " + path);
  return false;
}

// Finds the entry, then asks PackedEntryFault before unpacking: a damaged entry ends in a message
// with its reason, and data is left untouched.
bool UnpackNamed(const std::string& path, const std::string& name, std::string& data, int& rc) {
  std::string entry;
  if (!FindEntry(path, name, entry, rc)) return false;
  const std::string fault = PackedEntryFault(entry);
  if (!fault.empty()) {
    rc = Fail("entry \"" + name + "\" is damaged: " + fault);
    return false;
  }
  data = UnpackEntry(entry);
  return true;
}

// Prints every catalogue line with its check and goes on past bad ones; the exit code is 1 when at
// least one line failed. The trailer CRC is reported but does not affect that code.
int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("list FILE");
  std::string file;
  TContainerInfo info;
  int rc = 0;
  if (!ReadContainer(args[0], file, info, rc)) return rc;
  std::printf("%-24s %10s %9s  %s\n", "NAME", "OFFSET", "SIZE", "CHECKS");
  int bad = 0;
  for (std::size_t i = 0; i < info.Lines.size(); ++i) {
    const auto& l = info.Lines[i];
    std::string status;
    if (i == 0) {
      status =
          l.Offset == 0 && l.Size >= 0 && static_cast<std::uint64_t>(l.Size) <= info.CatalogueOffset
              ? "program image"
              : "FAILED: the image line does not fit before the entries";
    } else if (l.Offset < 0 || l.Size < 0 ||
               static_cast<std::uint64_t>(l.Offset + l.Size) > info.CatalogueOffset) {
      status = "FAILED: lies outside the entry area";
    } else {
      const std::string fault = PackedEntryFault(std::string_view(file).substr(
          static_cast<std::size_t>(l.Offset), static_cast<std::size_t>(l.Size)));
      status = fault.empty() ? "ok" : "FAILED: " + fault;
    }
    if (status.rfind("FAILED", 0) == 0) ++bad;
    std::printf("%-24s %10lld %9lld  %s\n", Cp1250ToUtf8(l.Name).c_str(),
                static_cast<long long>(l.Offset), static_cast<long long>(l.Size), status.c_str());
  }
  // The last four bytes hold the CRC of everything before them: in a file of 1000 bytes it covers
  // bytes 0 to 995 and is stored at 996.
  const std::uint32_t stored = ReadLe32(file, file.size() - 4);
  const bool trailerCrc = stored == Crc32(std::string_view(file).substr(0, file.size() - 4));
  std::printf("catalogue at %u, %u bytes; info \"%s\"; trailer CRC %s\n", info.CatalogueOffset,
              info.CatalogueSize, Cp1250ToUtf8(info.Info).c_str(),
              trailerCrc ? "ok" : "does not match");
  if (bad) std::printf("%d entr%s FAILED\n", bad, bad == 1 ? "y" : "ies");
  return bad ? 1 : 0;
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) return Usage("extract FILE NAME [OUT]");
  std::string data;
  int rc = 0;
  if (!UnpackNamed(args[0], args[1], data, rc)) return rc;
  if (args.size() == 2) {
    // fwrite takes the length, so zero bytes in the data pass through. Nothing else goes to
    // standard output, which can therefore be redirected to a file.
    std::fwrite(data.data(), 1, data.size(), stdout);
    return 0;
  }
  return WriteFileBytes(args[2], data) ? 0 : Fail("cannot write " + args[2]);
}

int Pack(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("pack IN OUT");
  const std::optional<std::string> data = ReadFileContent(args[0]);
  if (!data) return Fail("cannot read " + args[0]);
  return WriteFileBytes(args[1], PackEntry(*data)) ? 0 : Fail("cannot write " + args[1]);
}

int Unpack(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("unpack IN OUT");
  const std::optional<std::string> entry = ReadFileContent(args[0]);
  if (!entry) return Fail("cannot read " + args[0]);
  // Checked before OUT is opened, since WriteFileBytes truncates an existing file at once.
  const std::string fault = PackedEntryFault(*entry);
  if (!fault.empty()) return Fail(args[0] + " is not a sound packed file: " + fault);
  return WriteFileBytes(args[1], UnpackEntry(*entry)) ? 0 : Fail("cannot write " + args[1]);
}

int Image(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage("image FILE NAME OUT.bmp");
  std::string data;
  int rc = 0;
  if (!UnpackNamed(args[0], args[1], data, rc)) return rc;
  TRawBitmap bitmap;
  // Decoding alone is not enough: an empty bitmap, or a width and depth without a row size, is
  // refused before BmpFileFromRaw sees it.
  if (!DecodeRawBitmap(data, bitmap) || bitmap.Empty() ||
      RawRowSize(bitmap.Width, bitmap.BitsPerPixel) == 0)
    return Fail("entry \"" + args[1] + "\" is not a picture");
  if (!WriteFileBytes(args[2], BmpFileFromRaw(bitmap))) return Fail("cannot write " + args[2]);
  std::cout << bitmap.Width << " x " << bitmap.Height << ", " << bitmap.BitsPerPixel << " bit\n";
  return 0;
}

// N of the text command as it has always been read: white space before it,
// a sign, then digits that fit an int and nothing after them.
std::optional<int> TextNumber(std::string_view text) {
  // For blank text find_first_not_of gives npos; min cuts that to the length, as remove_prefix
  // must not go past the end.
  text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const long long low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
  // The sign is already off, so only the magnitude is parsed, in a wider type. With a 32-bit int,
  // "-2147483648" parses as 2147483648 and is negated to fit, while the same digits without a
  // minus exceed the limit.
  const std::optional<long long> size = ParseNumber<long long>(text, 0, negative ? -low : high);
  if (!size) return std::nullopt;
  return static_cast<int>(negative ? -*size : *size);
}

int Text(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage("text FILE LANG N");
  const std::string& path = args[0];
  const std::optional<int> n = TextNumber(args[2]);
  if (!n) return Fail("\"" + args[2] + "\" is not a text number");
  std::string file;
  TContainerInfo info;
  int rc = 0;
  // Only the checks matter here: file and info are not used again, but a bad file gets a precise
  // message before LoadContainer is called.
  if (!ReadContainer(path, file, info, rc)) return rc;
  // Read the texts the way the program does, with this file as the program.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  // The folder, program file, application name and prefix are set before LoadContainer, and
  // LangLoad follows it because the language is looked up in what was loaded.
  SetProgramFolder(std::filesystem::path(absolute).parent_path().string());
  SetRunningProgramFile(absolute);
  SetAppName("QBSetup");
  SetLangFilePrefix(kProductName);
  LoadContainer(absolute);
  if (!LangLoad(args[1])) return Fail("no language \"" + args[1] + "\" in " + path);
  std::string text = Cp1250ToUtf8(LangText(*n));
  // The texts break lines with CR. In UTF-8 that byte is never part of a longer sequence, so
  // replacing bytes one by one leaves letters intact.
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::cout << text << "\n";
  return 0;
}

}  // namespace

// Each row follows the field order of QbpackCommand: name, usage, help, run. The help text lists
// the commands in the order they are added.
void AddResourceCommands(std::vector<QbpackCommand>& table) {
  table.push_back({"list", "FILE",
                   "the resource catalogue of a program file, with the checks of each entry",
                   List});
  table.push_back({"extract", "FILE NAME [OUT]",
                   "an entry of a program file, unpacked (to standard output)", Extract});
  table.push_back({"pack", "IN OUT", "packs a file into a standalone packed (TZ1) file", Pack});
  table.push_back({"unpack", "IN OUT", "unpacks a standalone packed (TZ1) file", Unpack});
  table.push_back({"image", "FILE NAME OUT.bmp",
                   "a picture entry of a program file as a standard BMP file", Image});
  table.push_back(
      {"text", "FILE LANG N", "text N of a language of a program file, as UTF-8", Text});
}
