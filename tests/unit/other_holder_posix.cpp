/*
 * Opens the file afresh for each lock: flock conflicts between separate openings even within one
 * process, so a single test process can play both programs.
 */
#include "other_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv::testing {
namespace {

bool Lock(const std::string& path, int how, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB turns a conflicting lock into an immediate false.
  return fd >= 0 && ::flock(fd, how | LOCK_NB) == 0;
}

}  // namespace

OtherHolder::OtherHolder(const std::string& path) {
  int fd = -1;
  holds_ = Lock(path, LOCK_EX, fd);
  handle_ = fd;
}

OtherHolder::~OtherHolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OtherCouldRead(const std::string& path) {
  int fd = -1;
  const bool could = Lock(path, LOCK_SH, fd);
  if (fd >= 0) ::close(fd);
  return could;
}

}  // namespace kv::testing
