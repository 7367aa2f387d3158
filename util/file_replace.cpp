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

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view content) {
  if (path.empty()) return false;
  const std::filesystem::path target(path);
  struct stat old {};
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    errno = S_ISLNK(old.st_mode) ? ELOOP : S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (exists && access(path.c_str(), W_OK) != 0) return false;

  const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  RemoveLeftoverTemporaries(folder, target.filename().string());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + target.filename().string() + "." + std::to_string(getpid()) + "." +
           std::to_string(attempt) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (ok && exists) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return false;
  }
  // Make the rename itself durable.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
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
