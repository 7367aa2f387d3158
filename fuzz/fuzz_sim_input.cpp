// What a peer types to the simulator: whatever it sends over TCP (while it
// reads what comes back), the simulated unit stays well: it keeps a
// configuration that writes and reads back as itself, and a new connection
// gets its greeting and prompt, or the refusal its settings call for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/device.h"
#include "sim/state_file.h"

namespace {

using Clock = std::chrono::steady_clock;

int Connect(const std::string& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) std::abort();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends input while reading what comes back, until all is sent and the
// unit has been quiet for a moment, or it closes, or a deadline.
void Talk(int fd, std::string_view input) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  auto quietSince = Clock::now();
  while (Clock::now() < until) {
    pollfd p{fd, static_cast<short>(POLLIN | (input.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, 5) < 0) return;
    if (p.revents & (POLLERR | POLLHUP)) return;
    if (p.revents & POLLIN) {
      char buffer[4096];
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
      quietSince = Clock::now();
    }
    if (!input.empty() && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
      if (n < 0) return;
      input.remove_prefix(static_cast<std::size_t>(n));
    }
    if (input.empty() && Clock::now() - quietSince > std::chrono::milliseconds(20)) return;
  }
}

// What a new connection is told first: up to the prompt, or everything
// until the unit closes it.
std::string Greeting(int fd) {
  std::string got;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until && got.find("VEV51> ") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 20;
  options.eraseMs = 5;
  qbsim::SimDevice sim(options);
  std::string error;
  if (!sim.Start(&error)) std::abort();
  const int fd = Connect(sim.TcpAddress(), sim.TcpPort());
  if (fd >= 0) {
    Talk(fd, fuzz::Bytes(data, size));
    ::close(fd);
  }

  const qbsim::DeviceConfig config = sim.Config();
  qbsim::DeviceConfig again;
  qbsim::ParseState(qbsim::FormatState(config), again);
  QB_FUZZ_REQUIRE(again == config);

  const auto until = Clock::now() + std::chrono::seconds(2);
  while (sim.Away() && Clock::now() < until) ::usleep(1000);
  QB_FUZZ_REQUIRE(!sim.Away());
  const int next = Connect(sim.TcpAddress(), sim.TcpPort());
  QB_FUZZ_REQUIRE(next >= 0);
  const std::string greeting = Greeting(next);
  ::close(next);
  QB_FUZZ_REQUIRE(greeting.find("VEV51> ") != std::string::npos ||
                  greeting.find("Access denied.") != std::string::npos ||
                  greeting.find("TCP/IP setup Off") != std::string::npos);
  return 0;
}
