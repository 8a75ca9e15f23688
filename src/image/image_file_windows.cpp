/*
 * Keeps one Windows handle per object and does through the Win32 calls what the other platform
 * file does through POSIX. The share mode given at opening stands in for a lock, so closing the
 * handle is what lets others in again. A private file is tied to its handle in the same way:
 * closing it deletes the file. Failures become sentences for the user, with the system's error
 * number where no plainer reason fits.
 */
#include "image_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "image_file_internal.h"

namespace kv::image {

using namespace detail;

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Paths are UTF-8; the system takes them as wide characters.
std::wstring Wide(const std::string& text) {
  // The first call only measures, the second converts. Passing the length explicitly leaves the
  // terminator out of the count, so the string has no stray zero at its end.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

bool ImageFile::OpenLocked(const std::string& path, bool shared) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  if (path.empty()) return Fail(kNoPath);
  // The share mode works both ways: it limits later openings, and it makes this one fail with a
  // sharing violation when a writer has the file open already.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, shared ? FILE_SHARE_READ : 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read before GetFileAttributesW below, which can replace the thread's last error.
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
  // Device names such as NUL can be opened too, but they are not disk files.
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
    // On success the length excludes the terminator; when the buffer is too small, it is the size
    // needed. A value above MAX_PATH therefore means that the buffer holds no path.
    if (length == 0 || length > MAX_PATH) return Fail("The temporary directory is not known.");
    // GetTempPathW ends its path with a backslash, so only the other branch has to add a
    // separator.
    folder.assign(temporary, length);
    shown = "the temporary directory";
  } else {
    folder = Wide(directory);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  }
  // A name no other file has; the file goes when its handle is closed.
  static std::atomic<unsigned> made{0};
  // The process id keeps programs apart and the counter, shared by the objects of this one, keeps
  // its own files apart. CREATE_NEW has the last word: it refuses a name that exists, and the next
  // turn tries another.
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
    // Only a taken name is worth another attempt; a missing or protected folder would fail the
    // same way again.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return Fail("No file can be made in " + shown + " (Windows error " + std::to_string(error) +
                  ").");
    }
  }
  return Fail("No file can be made in " + shown + ".");
}

bool ImageFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 MiB: 2,500,000
    // bytes become 1,048,576, 1,048,576 and 402,848, provided that each piece is written whole.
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

// INVALID_HANDLE_VALUE is -1 as well, so one value serves as the mark for no file.
bool ImageFile::IsOpen() const { return handle_ != -1; }

bool ImageFile::Rewind() {
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) ||
      !GetFileSizeEx(AsHandle(handle_), &size)) {
    return Fail(kRewindFailed);
  }
  // Write does not update size_, so this is where a private file gets its real size.
  size_ = size.QuadPart;
  return true;
}

long ImageFile::Read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with `got` at 0, which sets it apart from a failed
  // read.
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

std::string JoinImagePath(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return {};
  // Windows accepts both separators, so "C:/data/" stays as it is while "C:/data" gets a
  // backslash.
  if (directory.back() == '\\' || directory.back() == '/') return directory + fileName;
  return directory + '\\' + fileName;
}

}  // namespace kv::image
