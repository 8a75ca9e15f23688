/*
 * Opens a terminal device in raw mode and exchanges bytes with it through blocking system calls.
 * Sending loops until the kernel has taken everything; receiving gathers chunks in a buffer that
 * outlives the call and hands out one line at a time.
 */
#include "blocking_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kv::bench {
namespace {

// A read that finds nothing for this long ends the run (VTIME, tenths of a
// second), so a lost reply costs no extra system call per read.
constexpr cc_t kReadTimeoutTenths = 50;

}  // namespace

BlockingLine::BlockingLine(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  termios settings{};
  tcgetattr(fd_, &settings);
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  settings.c_cflag |= CLOCAL | CREAD;
  // With VMIN 0 a read returns as soon as a byte is there, or 0 once VTIME runs out. The timer
  // starts anew with each read.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = kReadTimeoutTenths;
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
    // close may overwrite errno, so it is saved first. The descriptor is closed by hand because
    // the destructor will not run.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "tcsetattr " + path);
  }
}

BlockingLine::~BlockingLine() { ::close(fd_); }

void BlockingLine::Send(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // write may take only part of the data, so the rest is offered again.
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::string BlockingLine::ReadLine() {
  for (;;) {
    const std::size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string lineText = pending_.substr(0, lf + 1);
      // Bytes after the LF stay for the next call: from "OK\r\n?\r\n" this call returns "OK\r\n"
      // and the next "?\r\n" without a read.
      pending_.erase(0, lf + 1);
      return lineText;
    }
    char buffer[256];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
    if (got == 0) throw std::runtime_error("no reply within 5 s");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace kv::bench
