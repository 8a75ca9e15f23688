/*
 * Takes a flock lock through a newly opened descriptor and keeps it as long as the object lives;
 * Possible takes the same lock and gives it up by closing.
 */
#include "foreign_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

namespace kv::test {
namespace {

// The descriptor holding the lock, or -1.
int Lock(const std::string& path, ForeignLock::Kind kind) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int operation = kind == ForeignLock::Kind::Shared ? LOCK_SH : LOCK_EX;
  // LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to this open, so
  // it conflicts even within one process.
  if (::flock(fd, operation | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

ForeignLock::ForeignLock(const std::string& path, Kind kind) : fd_(Lock(path, kind)) {
  if (fd_ < 0) throw std::runtime_error("cannot lock " + path);
}

ForeignLock::~ForeignLock() { ::close(fd_); }

bool ForeignLock::Possible(const std::string& path, Kind kind) {
  const int fd = Lock(path, kind);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace kv::test
