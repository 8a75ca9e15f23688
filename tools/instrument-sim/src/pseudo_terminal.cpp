#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace kvsim {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  termios raw{};
  cfmakeraw(&raw);
  char name[256] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) ThrowErrno("openpty");
  slavePath_ = name;
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave_, F_SETFD, FD_CLOEXEC) != 0) {
    const int error = errno;
    Close();
    throw std::system_error(error, std::generic_category(), "fcntl on pseudo-terminal");
  }
}

int PseudoTerminal::PendingForSlave() const {
  if (slave_ < 0) return 0;
  // Bytes written on the master reach the slave's input through a kernel
  // worker; until it has run they are in neither count, and on a busy machine
  // that takes longer than any fixed allowance. Polling the slave waits for
  // that worker first, so bytes still on their way count as unread.
  pollfd slave{slave_, POLLIN, 0};
  const bool readable = poll(&slave, 1, 0) > 0 && (slave.revents & POLLIN) != 0;
  int pending = 0;
  if (ioctl(slave_, FIONREAD, &pending) != 0) pending = 0;
  return readable ? std::max(pending, 1) : pending;
}

bool PseudoTerminal::WaitUntilRead(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (PendingForSlave() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

void PseudoTerminal::Close() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

}  // namespace kvsim
