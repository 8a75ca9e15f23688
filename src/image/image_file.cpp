#include "image_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kv::image {

#ifdef _WIN32

namespace {
HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

bool ImageFile::Open(const std::string& path) {
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0 /* no sharing */, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = size.QuadPart;
  return true;
}

void ImageFile::Close() {
  if (IsOpen()) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

bool ImageFile::IsOpen() const { return handle_ != -1; }

long ImageFile::Read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

std::string JoinImagePath(const std::string& directory, const std::string& fileName) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + '\\' + fileName;
}

#else

bool ImageFile::Open(const std::string& path) {
  Close();
  // O_NONBLOCK keeps a FIFO of that name from blocking the open; it is
  // refused below as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = info.st_size;
  return true;
}

void ImageFile::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));  // releases the lock too
  handle_ = -1;
}

bool ImageFile::IsOpen() const { return handle_ >= 0; }

long ImageFile::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, capacity);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

std::string JoinImagePath(const std::string& directory, const std::string& fileName) {
  if (!directory.empty() && directory.back() == '/') return directory + fileName;
  return directory + '/' + fileName;
}

#endif

}  // namespace kv::image
