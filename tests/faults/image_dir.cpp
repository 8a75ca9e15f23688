/*
 * Gives one test scenario its own temporary directory of image files and carries out the file
 * changes and locks the scenario asks for. The constructor copies the sample files there and keeps
 * the data each one carries; Write replaces file and data together, while the other changes leave
 * the data as it was. Paths, layouts, data and lock descriptors are all looked up by the image
 * kind's numeric value. Failures are mostly thrown as exceptions, so that a scenario does not go
 * on with a file in an unexpected state.
 */
#include "image_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "dialogue_steps.h"
#include "sample_images.h"

namespace kv::faults {
namespace {

namespace fs = std::filesystem;

ino_t Inode(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + path);
  }
  return status.st_ino;
}

constexpr ImageKind kKinds[] = {ImageKind::kApplication, ImageKind::kData};
// These checks tie the enum to the step table: a kind's value indexes kImageSteps, data_ and
// locks_, so reordering either side must fail to compile.
static_assert(std::size(kKinds) == upgrade::kImageStepCount, "a kind for each image step");
static_assert(upgrade::kImageSteps[static_cast<std::size_t>(ImageKind::kApplication)] ==
                  &upgrade::kApplicationImage &&
              upgrade::kImageSteps[static_cast<std::size_t>(ImageKind::kData)] ==
                  &upgrade::kChemistryImage);

const upgrade::ImageProgramming& Image(ImageKind kind) {
  return *upgrade::kImageSteps[static_cast<std::size_t>(kind)];
}

// Whether the file is blocks each ended by an S7 (the chemistry data), or
// records ended by one S7 (the application).
bool InBlocks(ImageKind kind) { return Image(kind).layout == image::ImageLayout::Blocks; }

std::vector<DataBlock> SampleBlocks(ImageKind kind) {
  std::vector<DataBlock> blocks;
  const auto add = [&](const kv::testing::SampleBlock& block) {
    blocks.push_back({block.address, kv::testing::SampleData(block.file)});
    if (blocks.back().bytes.empty()) throw std::runtime_error(std::string("no ") + block.file);
  };
  if (kind == ImageKind::kApplication) {
    add(kv::testing::kSampleApplication);
  } else {
    for (const auto& block : kv::testing::kSampleChemistry) add(block);
  }
  return blocks;
}

}  // namespace

ImageDir::ImageDir() {
  std::string pattern = (fs::temp_directory_path() / "kv-faults-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so path_ can only be taken from it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
  fs::create_directory(CopyPath());
  // Descriptor 0 is valid, so -1 marks a lock not held.
  locks_.fill(-1);
  for (const ImageKind kind : kKinds) {
    fs::copy_file(fs::path(kv::testing::kSampleImageDir) / Image(kind).fileName, FilePath(kind));
    data_[Index(kind)] = SampleBlocks(kind);
  }
}

ImageDir::~ImageDir() {
  for (const ImageKind kind : kKinds) Unlock(kind);
  // With an error code, remove_all reports a failure instead of throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ImageDir::FilePath(ImageKind kind) const { return path_ + "/" + Image(kind).fileName; }

void ImageDir::Write(ImageKind kind, std::vector<DataBlock> blocks, std::size_t dataPerRecord) {
  WriteImage(FilePath(kind), blocks, InBlocks(kind), dataPerRecord);
  // Moved only after the file is written: WriteImage still needs the blocks, and if it throws,
  // Data() keeps its old value.
  data_[Index(kind)] = std::move(blocks);
}

void ImageDir::Remove(ImageKind kind) { fs::remove(FilePath(kind)); }

void ImageDir::Overwrite(ImageKind kind, const std::vector<DataBlock>& blocks) {
  const ino_t before = Inode(FilePath(kind));
  // An output stream truncates the existing file and writes into it.
  WriteImage(FilePath(kind), blocks, InBlocks(kind));
  if (Inode(FilePath(kind)) != before) throw std::logic_error("overwriting made a new file");
}

void ImageDir::Append(ImageKind kind, const DataBlock& block) {
  // WriteImage produces a whole file with a header, so the block goes to a scratch file first and
  // only its records are carried over.
  const std::string scratch = FilePath(kind) + ".block";
  WriteImage(scratch, {block}, InBlocks(kind));
  std::ifstream in(scratch, std::ios::binary);
  std::string records{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(scratch);
  records.erase(0, records.find('\n') + 1);  // the header
  if (!InBlocks(kind)) {
    // Hex digits contain no S, so the last S in the text starts the final record.
    records.erase(records.rfind('S'));  // the S7: a file has one, at its end
  }
  std::ofstream out(FilePath(kind), std::ios::binary | std::ios::app);
  out << records;
  // Flushing here brings a write error to light; the stream's destructor would swallow it.
  if (!out.flush()) throw std::runtime_error("appending to " + FilePath(kind));
}

void ImageDir::RenameOver(ImageKind kind, const std::vector<DataBlock>& blocks) {
  const std::string other = FilePath(kind) + ".new";
  WriteImage(other, blocks, InBlocks(kind));
  // The rename swaps the directory entry: a descriptor opened earlier still reads the old file,
  // while a new open gets the other one.
  fs::rename(other, FilePath(kind));
}

void ImageDir::CutInLine(ImageKind kind, std::size_t size) {
  std::ifstream in(FilePath(kind), std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t lineEnd = text.find('\n', size);
  // The new size must be below the old one, or resize_file would not shorten the file. With `size`
  // 100 and the next newline at offset 120, the file is cut to 130 bytes.
  if (lineEnd == std::string::npos || lineEnd + 10 >= text.size()) {
    throw std::logic_error("no line to cut after byte " + std::to_string(size));
  }
  fs::resize_file(FilePath(kind), lineEnd + 10);  // ten characters into the next line
}

void ImageDir::Lock(ImageKind kind) {
  int& fd = locks_[Index(kind)];
  if (fd >= 0) return;
  fd = ::open(FilePath(kind).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    fd = -1;
    throw std::system_error(error, std::generic_category(), "locking " + FilePath(kind));
  }
}

void ImageDir::Unlock(ImageKind kind) {
  int& fd = locks_[Index(kind)];
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A flock belongs to the open file description, so this fresh open also conflicts with a lock
// taken by Lock() in the same process. A file that cannot be opened gives false too.
bool ImageDir::CanLock(ImageKind kind) const {
  const int fd = ::open(FilePath(kind).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

// Reads where each descriptor's link in /proc points. A file deleted while open still counts,
// since Linux keeps its path and only adds a suffix.
int ImageDir::OpenHandles() const {
  int count = 0;
  const std::string prefix = path_ + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    if (std::ranges::any_of(locks_, [&](int fd) { return name == std::to_string(fd); })) continue;
    std::error_code linkError;  // the iterator's own descriptor is gone by now
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    if (!linkError && target.string().rfind(prefix, 0) == 0) ++count;
  }
  // If the listing could not be opened, the loop ran zero times; throwing keeps that from passing
  // as a count of 0.
  if (error) throw std::system_error(error, "listing /proc/self/fd");
  return count;
}

}  // namespace kv::faults
