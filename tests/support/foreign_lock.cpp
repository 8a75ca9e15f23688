#include "foreign_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

namespace kv::test {
namespace {

// The descriptor holding the lock, or -1.
int Lock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

ForeignLock::ForeignLock(const std::string& path) : fd_(Lock(path)) {
  if (fd_ < 0) throw std::runtime_error("cannot lock " + path);
}

ForeignLock::~ForeignLock() { ::close(fd_); }

bool ForeignLock::Possible(const std::string& path) {
  const int fd = Lock(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace kv::test
