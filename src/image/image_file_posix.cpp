/*
 * Keeps one POSIX descriptor per object and builds opening, reading, writing and rewinding on it.
 * Both ways to open store the descriptor only as their last step, so a failed one leaves the
 * object closed. Read and Write move the same file position, so a private file has to be rewound
 * between writing it and reading it back.
 */
#include "image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image_file_internal.h"

namespace kv::image {

using namespace detail;

bool ImageFile::OpenLocked(const std::string& path, bool shared) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  if (path.empty()) return Fail(kNoPath);
  // O_NONBLOCK keeps a FIFO of that name from blocking the open; it is
  // refused below as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fail(kMissing);
    if (errno == EACCES || errno == EPERM) return Fail(kDenied);
    return Fail(std::string(std::strerror(errno)) + ".");
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(kNotRegular);
  }
  // flock ties the lock to this opening rather than to the process, so a conflicting second
  // opening within the same program is refused as well.
  if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    ::close(fd);
    return Fail(kHeld);
  }
  handle_ = fd;
  size_ = info.st_size;
  return true;
}

void ImageFile::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));  // releases the lock too
  handle_ = -1;
}

namespace {

// An empty TMPDIR counts as unset, so the result has a last character for folder.back() to look
// at.
std::string TemporaryDirectory() {
  const char* named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

}  // namespace

bool ImageFile::CreatePrivate(const std::string& directory) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  const std::string folder = directory.empty() ? TemporaryDirectory() : directory;
  int fd = -1;
#ifdef O_TMPFILE
  // A file without a name from the start, where the file system allows it.
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Runs when O_TMPFILE is not defined or was refused here. mkostemp fills in the X characters in
  // place, so `name` is then the real path that unlink needs.
  if (fd < 0) {
    std::string name = folder + (folder.back() == '/' ? "" : "/") + "kv7143-image-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      return Fail("No file can be made in " + folder + ": " + std::strerror(errno) + ".");
    }
    ::unlink(name.c_str());
  }
  handle_ = fd;
  size_ = 0;
  return true;
}

bool ImageFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    // A signal that came before the first byte is no failure. A short write goes on where it
    // stopped: with 4 of 10 bytes written, the next turn offers the remaining 6.
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is told as a full disk.
    if (written <= 0) return Fail(std::string(std::strerror(written < 0 ? errno : ENOSPC)) + ".");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ImageFile::IsOpen() const { return handle_ >= 0; }

bool ImageFile::Rewind() {
  struct stat info {};
  const int fd = static_cast<int>(handle_);
  if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &info) != 0) return Fail(kRewindFailed);
  // Write leaves size_ alone, so a private file reports 0 until it is rewound.
  size_ = info.st_size;
  return true;
}

long ImageFile::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, capacity);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

std::string JoinImagePath(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return {};
  if (directory.back() == '/') return directory + fileName;
  return directory + '/' + fileName;
}

}  // namespace kv::image
