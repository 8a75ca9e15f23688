#pragma once
// The image file as the operating system holds it: opened read-only and kept
// from other writers while open. A platform piece of the image layer:
// image_file_posix.cpp and image_file_windows.cpp hold each system's part,
// image_file.cpp what they share.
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
  // is open. Windows: opens it with no sharing. The file is never shared,
  // not even with this program: while one is open, a second opening fails
  // and the open one stays open, to be closed once.
  bool Open(const std::string& path);
  // Opens an existing regular file for reading it through once, letting
  // other readers read it too: POSIX takes a shared advisory lock without
  // waiting (a holder of the exclusive lock keeps it out, and cooperating
  // writers are kept out meanwhile); Windows lets others read, but not write.
  bool OpenShared(const std::string& path);
  // Creates a file of this program's own in `directory` (empty: the system's
  // temporary directory), open for writing and reading, which no other
  // program can reach: POSIX unlinks it at once, Windows deletes it when it
  // is closed. Nothing of it outlives the program.
  bool CreatePrivate(const std::string& directory);
  // Writes every byte at the current position; false when that failed (a
  // full disk, a size limit), Failure() saying why.
  bool Write(const char* data, std::size_t size);
  void Close();
  bool IsOpen() const;
  // Takes over the file `other` holds open, leaving `other` closed; fails
  // like Open while a file is open here.
  bool TakeOver(ImageFile& other);
  // Goes back to the start of the file and measures its size again.
  bool Rewind();
  // Why the last Open, CreatePrivate or Write failed, for the user.
  const std::string& Failure() const { return failure_; }

  // Size in bytes, measured when the file was opened.
  std::int64_t Size() const { return size_; }

  // Reads up to `capacity` bytes. Returns the number read, 0 at the end of the
  // file, or -1 when the read failed.
  long Read(char* buffer, std::size_t capacity);

 private:
  std::intptr_t handle_ = -1;
  std::int64_t size_ = 0;
  std::string failure_;
  bool Fail(std::string reason);
  bool OpenLocked(const std::string& path, bool shared);
};

// The path of an image file in `directory`, joined with one separator. An
// empty directory (one that could not be known) gives the empty path, which
// opens nothing: never the root directory, never the current one.
std::string JoinImagePath(const std::string& directory, const std::string& fileName);

}  // namespace kv::image
