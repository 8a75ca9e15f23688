#pragma once
// The image file as the operating system holds it: opened read-only and kept
// from other writers while open. The one platform piece of the image layer;
// the POSIX and Windows branches sit side by side in image_file.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::image {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens an existing regular file for reading only. POSIX: takes an
  // exclusive advisory lock without waiting, so a file locked by another
  // holder fails to open and other cooperating writers are kept out while it
  // is open. Windows: opens it with no sharing. Closes a file already open.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // Size in bytes, measured when the file was opened.
  std::int64_t Size() const { return size_; }

  // Reads up to `capacity` bytes. Returns the number read, 0 at the end of the
  // file, or -1 when the read failed.
  long Read(char* buffer, std::size_t capacity);

 private:
  std::intptr_t handle_ = -1;
  std::int64_t size_ = 0;
};

// The path of an image file in `directory`, as this platform joins them: one
// "/" on POSIX; on Windows the directory with its closing backslash followed by
// "\" and the name, the doubled backslash the file system accepts.
std::string JoinImagePath(const std::string& directory, const std::string& fileName);

}  // namespace kv::image
