/*
 * Takes or probes a hold on a whole file, through sharing modes on Windows and a non-blocking
 * flock elsewhere; the preprocessor picks one branch. The constructor's hold lasts until the
 * destructor closes the handle, while the probe closes its own before it returns.
 */
#include "other_holder.h"

#ifdef _WIN32
#include <windows.h>

#include "image_fixture.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kv::testing {

#ifdef _WIN32

namespace {

HANDLE OpenForReading(const std::string& path, DWORD sharing) {
  return CreateFileW(Utf8Path(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OtherHolder::OtherHolder(const std::string& path) {
  // Sharing 0 makes later openings for reading fail until this handle closes.
  const HANDLE handle = OpenForReading(path, 0);
  holds_ = handle != INVALID_HANDLE_VALUE;
  if (holds_) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

OtherHolder::~OtherHolder() {
  if (holds_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool OtherCouldRead(const std::string& path) {
  const HANDLE handle =
      OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

#else

namespace {

bool Lock(const std::string& path, int how, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0 && ::flock(fd, how | LOCK_NB) == 0;
}

}  // namespace

OtherHolder::OtherHolder(const std::string& path) {
  int fd = -1;
  // The descriptor is kept even when the lock is refused, so the destructor tests handle_, not
  // holds_.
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

#endif

}  // namespace kv::testing
