// The baseline of the load benchmark: the same dialogue as a settings load
// (greeting and prompt, an empty line for the menu, the flow-control query)
// typed as fast as the answers allow, with nothing else around it.
//   minimal_client --tcp HOST:PORT | --serial PATH
// Exit 0 when the whole dialogue completed, 1 otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fd = -1;
std::string rx;

// Reads until the received text ends with the prompt and contains mark.
bool AwaitPrompt(const char* mark) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::size_t n = rx.size();
    if (n >= 7 && rx.compare(n - 7, 7, "VEV51> ") == 0 && rx.find(mark) != std::string::npos)
      return true;
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char b[4096];
    ssize_t got = read(fd, b, sizeof b);
    if (got <= 0) return false;
    rx.append(b, static_cast<std::size_t>(got));
  }
}

bool Send(const char* line) {
  rx.clear();
  std::string s = std::string(line) + "\r";
  return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: minimal_client --tcp HOST:PORT | --serial PATH\n");
    return 2;
  }
  std::string mode = argv[1], target = argv[2];
  if (mode == "--tcp") {
    std::size_t colon = target.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(target.c_str() + colon + 1)));
    inet_pton(AF_INET, target.substr(0, colon).c_str(), &a.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    if (!AwaitPrompt("")) return 1;  // the greeting
  } else {
    fd = open(target.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
  }
  bool ok = Send("") && AwaitPrompt("\r\n*** ") && Send("&C?") &&
            AwaitPrompt("[serial port flow control]");
  close(fd);
  return ok ? 0 : 1;
}
