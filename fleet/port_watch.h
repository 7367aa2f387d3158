#pragma once
// A folder of serial ports watched for adapters plugged in and pulled out
// (/dev/serial/by-id, where udev makes a link for each USB adapter), by the
// kernel's notices (inotify), never by looking again and again. The folder
// may come and go itself: udev removes /dev/serial/by-id with its last
// adapter and makes it again with the next one, so while it is missing the
// nearest folder above it that exists is watched for it.
#include <set>
#include <string>
#include <vector>

namespace fleet {

class TPortWatch {
 public:
  explicit TPortWatch(std::string dir);
  ~TPortWatch();
  TPortWatch(const TPortWatch&) = delete;
  TPortWatch& operator=(const TPortWatch&) = delete;

  // Starts watching. False with a message when the kernel refuses (no
  // inotify, too many watches) or no folder above DIR exists.
  bool Start(std::string& error);
  // Readable when notices wait: the caller polls it with its other
  // descriptors and calls Take.
  int Fd() const { return fd_; }

  // The names of the folder that appeared and that went since the last
  // call (a name that came and went in between is in both; a name made
  // again over an old one is gone and appeared). The names in the folder
  // when it comes count as appeared, those in it when it goes as gone.
  // Hidden names (a "." first, such as a link being made) are left out.
  struct TChanges {
    std::vector<std::string> Appeared, Gone;
  };
  TChanges Take();

  // The names in the folder now, sorted; none while it is missing.
  std::vector<std::string> Present() const;
  // The folder, as an absolute path.
  const std::string& Dir() const { return dir_; }

 private:
  // Watches DIR when it exists, else the nearest folder above it for the
  // next step towards it; true when DIR itself is watched.
  bool WatchNearest();
  std::string dir_;
  int fd_ = -1;
  int watch_ = -1;               // the watch on dir_ or on the folder above it
  bool onDir_ = false;           // watch_ is on dir_ itself
  std::string watched_;          // the folder watch_ is on
  std::set<std::string> known_;  // the names of the folder as the notices tell
};

}  // namespace fleet
