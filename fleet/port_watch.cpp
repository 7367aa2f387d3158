#include "fleet/port_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fleet/unit.h"

namespace fleet {
namespace {

constexpr std::uint32_t kDirEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Above the folder only its coming matters, and the folder above going.
constexpr std::uint32_t kAboveEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TPortWatch::TPortWatch(std::string dir) : dir_(std::move(dir)) {
  // Absolute, so that the folders above it are named the same way whatever
  // the current folder.
  if (!dir_.starts_with("/")) {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    if (!ec) dir_ = cwd + "/" + dir_;
  }
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

TPortWatch::~TPortWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPortWatch::Start(std::string& error) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = TextOf(kTextCannotWatch, {dir_, SystemReason(errno)});
    return false;
  }
  WatchNearest();
  if (watch_ < 0) {
    error = TextOf(kTextCannotWatchAbove, {dir_, SystemReason(errno)});
    return false;
  }
  const std::vector<std::string> now = Present();
  known_.insert(now.begin(), now.end());
  return true;
}

bool TPortWatch::WatchNearest() {
  if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
  watch_ = -1;
  onDir_ = false;
  std::string path = dir_;
  for (;;) {
    const bool isDir = path == dir_;
    const int w = inotify_add_watch(fd_, path.c_str(), isDir ? kDirEvents : kAboveEvents);
    if (w >= 0) {
      watch_ = w;
      watched_ = path;
      onDir_ = isDir;
      if (isDir) return true;
      // The step below may have been made between the failed watch on it
      // and this one: then it is watched instead, or nothing would tell.
      const std::string below = dir_.substr(0, dir_.find('/', path == "/" ? 1 : path.size() + 1));
      if (!IsFolder(below)) return false;
      inotify_rm_watch(fd_, watch_);
      watch_ = -1;
      path = dir_;
      continue;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || path == "/") return false;
    path = Parent(path);
  }
}

TPortWatch::TChanges TPortWatch::Take() {
  TChanges changes;
  auto appeared = [&](const std::string& name) {
    if (name.empty() || name.front() == '.') return;
    // A name made again over an old one (a rename) is a new port.
    if (!known_.insert(name).second) changes.Gone.push_back(name);
    changes.Appeared.push_back(name);
  };
  auto gone = [&](const std::string& name) {
    if (known_.erase(name)) changes.Gone.push_back(name);
  };
  // Brings known_ in line with the folder as it is now: after the folder
  // came or went, or after notices were lost.
  auto rescan = [&] {
    const std::vector<std::string> now = Present();
    for (auto it = known_.begin(); it != known_.end();) {
      if (!std::binary_search(now.begin(), now.end(), *it)) {
        changes.Gone.push_back(*it);
        it = known_.erase(it);
      } else {
        ++it;
      }
    }
    for (const std::string& name : now)
      if (known_.insert(name).second) changes.Appeared.push_back(name);
  };
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool again = false;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      const std::string name = event->len ? std::string(event->name) : std::string();
      if (event->mask & IN_Q_OVERFLOW) {
        again = true;
        continue;
      }
      if (event->wd != watch_) continue;  // a watch given up before
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        again = true;
      } else if (onDir_) {
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) appeared(name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) gone(name);
      } else {
        again = true;  // a step towards the folder was made
      }
    }
    if (again) {
      WatchNearest();
      rescan();
    }
  }
  return changes;
}

std::vector<std::string> TPortWatch::Present() const {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!name.empty() && name.front() != '.') names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fleet
