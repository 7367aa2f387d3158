#include "log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "util/startup.h"

std::string FormatTimeStamp(std::string_view pattern, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  std::string out;
  char digits[16];
  auto put = [&](int value, int width) {
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    out += digits;
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("YYYY")) {
      put(tm.tm_year + 1900, 4), i += 4;
    } else if (rest.starts_with("MM")) {
      put(tm.tm_mon + 1, 2), i += 2;
    } else if (rest.starts_with("DD")) {
      put(tm.tm_mday, 2), i += 2;
    } else if (rest.starts_with("HH")) {
      put(tm.tm_hour, 2), i += 2;
    } else if (rest.starts_with("NN")) {
      put(tm.tm_min, 2), i += 2;
    } else if (rest.starts_with("SS")) {
      put(tm.tm_sec, 2), i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::string LogFileName() { return DataFolder() + AppName() + ".LOG"; }

std::size_t AppendToFile(std::string_view text, const std::string& fileName) {
  if (text.empty()) return 0;
  // O_APPEND moves to the end and writes in one step, so another process
  // appending to the same file (the program and the command-line tool
  // sharing one log) never writes over these bytes. The lock keeps the
  // threads of this process from splitting each other's text when a write
  // takes only part of it.
  static std::mutex appending;
  std::lock_guard lock(appending);
  // Only a plain file takes the text. A link is not followed: in a folder
  // others may write to, one planted at the name would make this append to
  // a file of someone else's. A named pipe without a reader would hold the
  // open for ever, hence the open that does not wait.
  const int fd =
      open(fileName.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return 0;
  }
  std::size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && !error) error = errno;
  errno = error;
  return written;
}

void LogLine(std::string_view message, std::string_view stampPattern) {
  std::string line = FormatTimeStamp(stampPattern, std::time(nullptr));
  line += ' ';
  line += message;
  line += "\r\n";
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (AppendToFile(line, LogFileName()) > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
