/*
 * Opens a pseudo-terminal pair, puts its line in raw mode and moves bytes through the master under
 * a time limit. Writing and reading each fix one deadline at the start and wait through WaitFor,
 * so interrupted calls and partial transfers do not stretch the total. System call failures become
 * exceptions through Fail, which reads errno and so must directly follow the failing call.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kv::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that 0.3 ms left waits 1 ms and does not spin on zero waits. A deadline
    // already past gives 0, one look without waiting, because poll takes a negative time as no
    // limit.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) Fail("poll");
  }
}

}  // namespace

PtyPair::PtyPair() {
  char name[128] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) Fail("openpty");
  slavePath_ = name;
  termios raw{};
  if (::tcgetattr(slave_, &raw) != 0) Fail("tcgetattr");
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave_, TCSANOW, &raw) != 0) Fail("tcsetattr");
  // Non-blocking, so that a full buffer gives EAGAIN and the deadline is kept in WaitFor.
  if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) Fail("fcntl");
}

PtyPair::~PtyPair() {
  CloseMaster();
  if (slave_ >= 0) ::close(slave_);
}

void PtyPair::WriteToMaster(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      Fail("write to pseudo-terminal master");
    } else if (!WaitFor(master_, POLLOUT, deadline)) {
      throw std::runtime_error("pseudo-terminal master: no room to write");
    }
  }
}

std::string PtyPair::ReadFromMaster(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string got;
  while (got.size() < maxBytes && WaitFor(master_, POLLIN, deadline)) {
    char buf[4096];
    ssize_t n = ::read(master_, buf, std::min(sizeof buf, maxBytes - got.size()));
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EAGAIN && errno != EINTR) {
      Fail("read from pseudo-terminal master");
    }
  }
  return got;
}

std::string PtyPair::DrainMaster() {
  // With no time allowed, each round still polls once, so reading goes on until nothing is ready.
  return ReadFromMaster(static_cast<std::size_t>(-1), std::chrono::milliseconds(0));
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace kv::test
