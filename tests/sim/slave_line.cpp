/*
 * Talks to a terminal over a non-blocking descriptor that is closed with the object. Sending
 * retries until all bytes are taken; receiving waits in poll against one deadline for the whole
 * call. Receive only joins what ReceiveReads collected, so a timeout shows as a short result, not
 * as an exception.
 */
#include "slave_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

SlaveLine::SlaveLine(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  termios settings{};
  if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) {
    throw std::system_error(errno, std::generic_category(), "open " + path);
  }
  // Raw mode keeps the terminal from translating line ends, echoing or waiting for whole lines, so
  // tests see the bytes as sent.
  cfmakeraw(&settings);
  tcsetattr(fd_, TCSANOW, &settings);
}

SlaveLine::~SlaveLine() { ::close(fd_); }

void SlaveLine::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "write");
    }
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::vector<std::string> SlaveLine::ReceiveReads(std::size_t count,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> reads;
  std::size_t received = 0;
  while (received < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{fd_, POLLIN, 0};
    // The time left is cut to whole milliseconds, so with less than one left the wait counts as
    // over.
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    reads.emplace_back(buffer, static_cast<std::size_t>(got));
    received += static_cast<std::size_t>(got);
  }
  return reads;
}

std::string SlaveLine::Receive(std::size_t count, std::chrono::milliseconds timeout) {
  std::string joined;
  for (const std::string& read : ReceiveReads(count, timeout)) joined += read;
  return joined;
}

bool SlaveLine::HungUp(std::chrono::milliseconds timeout) {
  pollfd fd{fd_, POLLIN, 0};
  // Poll reports POLLHUP unasked. Unread bytes end the wait as well, so replies must be read
  // before this is called.
  return ::poll(&fd, 1, static_cast<int>(timeout.count())) > 0 && (fd.revents & POLLHUP) != 0;
}

std::string HexBytes(std::string_view hex) {
  std::istringstream in{std::string(hex)};
  std::string bytes;
  // Read as a number, since extracting into a char would take a single digit.
  unsigned value;
  while (in >> std::hex >> value) bytes += static_cast<char>(value);
  return bytes;
}
