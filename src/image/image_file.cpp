#include "image_file.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

#include <algorithm>
#include <utility>

namespace kv::image {
namespace {

constexpr char kAlreadyOpen[] = "An image file is open already.";
constexpr char kNoPath[] = "The directory of the image files is not known.";
constexpr char kMissing[] = "The file does not exist.";
constexpr char kDenied[] = "This user may not read it.";
constexpr char kNotRegular[] = "It is not a regular file.";
constexpr char kHeld[] = "Another program holds it open.";
constexpr char kNotHeld[] = "The file was not kept open.";
constexpr char kRewindFailed[] = "It could not be read again from its start.";

}  // namespace

bool ImageFile::Fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

bool ImageFile::TakeOver(ImageFile& other) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  if (!other.IsOpen()) return Fail(kNotHeld);
  handle_ = std::exchange(other.handle_, -1);
  size_ = other.size_;
  return true;
}

#ifdef _WIN32

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Paths are UTF-8; the system takes them as wide characters.
std::wstring Wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

bool ImageFile::Open(const std::string& path) { return OpenLocked(path, false); }
bool ImageFile::OpenShared(const std::string& path) { return OpenLocked(path, true); }

bool ImageFile::OpenLocked(const std::string& path, bool shared) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  if (path.empty()) return Fail(kNoPath);
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, shared ? FILE_SHARE_READ : 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Fail(kHeld);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Fail(kMissing);
    if (error == ERROR_ACCESS_DENIED) {
      // A directory is refused as if access were denied.
      const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
      const bool directory =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return Fail(directory ? kNotRegular : kDenied);
    }
    return Fail("Windows error " + std::to_string(error) + ".");
  }
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return Fail(kNotRegular);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = size.QuadPart;
  return true;
}

void ImageFile::Close() {
  if (IsOpen()) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

bool ImageFile::CreatePrivate(const std::string& directory) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  std::wstring folder;
  std::string shown = directory;
  if (directory.empty()) {
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) return Fail("The temporary directory is not known.");
    folder.assign(temporary, length);
    shown = "the temporary directory";
  } else {
    folder = Wide(directory);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  }
  // A name no other file has; the file goes when its handle is closed.
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = folder + L"kv7143-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made) +
                              L".tmp";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      size_ = 0;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return Fail("No file can be made in " + shown + " (Windows error " + std::to_string(error) +
                  ").");
    }
  }
  return Fail("No file can be made in " + shown + ".");
}

bool ImageFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, piece, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      return Fail(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                      ? "The disk is full."
                      : "Windows error " + std::to_string(error) + ".");
    }
    data += written;
    size -= written;
  }
  return true;
}

bool ImageFile::IsOpen() const { return handle_ != -1; }

bool ImageFile::Rewind() {
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) ||
      !GetFileSizeEx(AsHandle(handle_), &size)) {
    return Fail(kRewindFailed);
  }
  size_ = size.QuadPart;
  return true;
}

long ImageFile::Read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

std::string JoinImagePath(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return {};
  if (directory.back() == '\\' || directory.back() == '/') return directory + fileName;
  return directory + '\\' + fileName;
}

#else

bool ImageFile::Open(const std::string& path) { return OpenLocked(path, false); }
bool ImageFile::OpenShared(const std::string& path) { return OpenLocked(path, true); }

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
    if (written < 0 && errno == EINTR) continue;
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

#endif

}  // namespace kv::image
