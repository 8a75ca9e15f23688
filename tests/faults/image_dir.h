#pragma once
// A directory of image files that belongs to one scenario, so that the
// scenario can remove, lock, replace or damage its files between runs without
// touching anyone else's, and knows what data each file carries.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "srecord_writer.h"

namespace kv::faults {

using kv::testing::DataBlock;
using kv::testing::MadeUpBytes;
using kv::testing::WriteImage;

// Which image file: where it stands in the dialogue's image steps
// (kImageSteps), whose rows give its name and layout.
enum class ImageKind { kApplication, kData };

class ImageDir {
 public:
  // A fresh directory under the system's temporary directory holding copies
  // of the sample images.
  ImageDir();
  ~ImageDir();  // releases its locks and removes the directory
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string FilePath(ImageKind kind) const;
  // A directory inside it for the engine's own copies of the files, so that
  // a copy left open counts among OpenHandles.
  std::string CopyPath() const { return path_ + "/copies"; }
  // The data a complete programming of the file leaves in the instrument.
  const std::vector<DataBlock>& Data(ImageKind kind) const { return data_[Index(kind)]; }

  // Writes the file anew from `blocks`, 32 data bytes per record unless
  // `dataPerRecord` says otherwise; chemistry blocks each end with an S7.
  void Write(ImageKind kind, std::vector<DataBlock> blocks, std::size_t dataPerRecord = 32);
  void Remove(ImageKind kind);
  // Cuts the file in the middle of the line that holds byte `size`: what is
  // left ends in a damaged line.
  void CutInLine(ImageKind kind, std::size_t size);

  // What another program does to a file while a run goes on. None of these
  // changes Data(): the instrument is to hold what the file held at Start.
  // Writes the file anew in place (the same file, not a new one) from `blocks`.
  void Overwrite(ImageKind kind, const std::vector<DataBlock>& blocks);
  // Adds the records of `block` at the end: for the chemistry data a block
  // with its S7, for the application S3 records after its S7.
  void Append(ImageKind kind, const DataBlock& block);
  // Writes another file beside it from `blocks` and renames it over the file.
  void RenameOver(ImageKind kind, const std::vector<DataBlock>& blocks);
  // Holds an exclusive lock on the file through a descriptor of the test's
  // own, as another program would.
  void Lock(ImageKind kind);
  void Unlock(ImageKind kind);
  // True when the file could be locked just now (the lock is let go at once):
  // nobody else holds it.
  bool CanLock(ImageKind kind) const;

  // Descriptors of this process open on files in the directory, the test's
  // own locks left out.
  int OpenHandles() const;

 private:
  static std::size_t Index(ImageKind kind) { return static_cast<std::size_t>(kind); }

  std::string path_;
  std::array<std::vector<DataBlock>, upgrade::kImageStepCount> data_;
  std::array<int, upgrade::kImageStepCount> locks_;
};

}  // namespace kv::faults
