#include "util/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "util/number.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The process id of a temporary file name "." + base + ".<pid>.<n>.tmp";
// 0 for any other name.
pid_t TemporaryOwner(std::string_view name, std::string_view base) {
  auto digits = [&name]() -> std::string_view {
    const std::string_view run = LeadingDigits(name);
    name.remove_prefix(run.size());
    return run;
  };
  auto skip = [&name](std::string_view text) {
    if (!name.starts_with(text)) return false;
    name.remove_prefix(text.size());
    return true;
  };
  if (!skip(".") || !skip(base) || !skip(".")) return 0;
  const std::string_view pid = digits();
  if (pid.empty() || pid.size() > 9 || !skip(".") || digits().empty() || name != ".tmp") return 0;
  return ParseNumber<pid_t>(pid, 0, 999999999).value_or(0);
}

// A save cut off by a kill leaves its temporary file behind, and nothing
// else would ever remove it. Those of processes still running may be saves
// in progress (another copy sharing the per-user folder) and stay.
void RemoveLeftoverTemporaries(const std::string& folder, const std::string& base) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name, base);
    if (owner <= 0) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// A new temporary file beside path (as given, never beside a link's
// target), with the permissions of the file it will replace; -1 when path
// is no plain file or may not be written, or no temporary can be made.
struct TReplacement {
  int Fd = -1;
  std::string Temp, Folder;
};

TReplacement BeginReplacement(const std::string& path) {
  TReplacement r;
  if (path.empty()) return r;
  const std::filesystem::path target(path);
  struct stat old {};
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    errno = S_ISLNK(old.st_mode) ? ELOOP : S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return r;
  }
  if (exists && access(path.c_str(), W_OK) != 0) return r;

  r.Folder = target.parent_path().empty() ? "." : target.parent_path().string();
  RemoveLeftoverTemporaries(r.Folder, target.filename().string());
  for (int attempt = 0; attempt < 100 && r.Fd < 0; ++attempt) {
    r.Temp = r.Folder + "/." + target.filename().string() + "." + std::to_string(getpid()) + "." +
             std::to_string(attempt) + ".tmp";
    r.Fd = open(r.Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (r.Fd < 0 && errno != EEXIST) return r;
  }
  if (r.Fd >= 0 && exists && fchmod(r.Fd, old.st_mode & 07777) != 0) {
    const int error = errno;
    close(r.Fd);
    unlink(r.Temp.c_str());
    errno = error;
    r.Fd = -1;
  }
  return r;
}

// Renames the temporary over path and makes the rename durable; on failure
// the temporary goes and errno says why.
bool FinishReplacement(const TReplacement& r, const std::string& path) {
  if (rename(r.Temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(r.Temp.c_str());
    errno = error;
    return false;
  }
  const int dir = open(r.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view content) {
  const TReplacement r = BeginReplacement(path);
  if (r.Fd < 0) return false;
  bool ok = WriteAll(r.Fd, content);
  if (ok) ok = fsync(r.Fd) == 0;
  if (close(r.Fd) != 0) ok = false;
  if (!ok) {
    const int error = errno;
    unlink(r.Temp.c_str());
    errno = error;
    return false;
  }
  return FinishReplacement(r, path);
}

int ReplaceWithGrowingFile(const std::string& path, std::string_view start) {
  const TReplacement r = BeginReplacement(path);
  if (r.Fd < 0) return -1;
  if (!WriteAll(r.Fd, start) || !FinishReplacement(r, path)) {
    const int error = errno;
    close(r.Fd);
    unlink(r.Temp.c_str());
    errno = error;
    return -1;
  }
  return r.Fd;
}

std::string NotPlainFileKind(const std::string& path, bool follow) {
  struct stat st {};
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return "";
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

std::optional<std::string> ReadFileContent(const std::string& path) {
  // Plain descriptors rather than a file stream: the streams' locale set-up
  // would be the program's only use of them before its first window.
  // Only a plain file: a named pipe planted at the name (a settings file
  // in a folder others may write to) would hold the open, or the reads,
  // for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}
