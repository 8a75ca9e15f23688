// The image files of a run: copied before anything is sent, checked from the
// copies before anything is erased, and sent from the same copies, so that
// what goes out is what was checked whatever becomes of the files meanwhile.
#include <vector>

#include "image_check.h"
#include "image_snapshot.h"
#include "image_stop_message.h"
#include "run_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {

// Fills one slot of copiedImages_ per entry of kImageSteps, both sharing the same index, and later
// judges those slots. CopyImages runs at Start, before the instrument has been asked anything, so
// it can only note a missing source; ImagesWillProgram runs once the due images are known and
// turns that note into a refusal. BeginProgram then sends from the same slots, and ResetToIdle
// releases them through CloseImageFiles.
std::string UpgradeEngine::ImagePath(const ImageProgramming& image) const {
  return image::JoinImagePath(imageDirectory_, image.fileName);
}

// False means the run has already ended and the engine is idle again, so the caller must return
// without sending anything.
bool UpgradeEngine::CopyImages() {
  std::vector<ImageCopyReport> reports;
  for (std::size_t i = 0; i < kImageStepCount; ++i) {
    const ImageProgramming& image = *kImageSteps[i];
    CopiedImage& copied = copiedImages_[i];
    copied.problem.clear();
    ImageCopyReport report;
    report.image = &image;
    report.path = ImagePath(image);
    if (imageDirectory_.empty()) {
      // A closed copy with a problem text is how a slot tells ImagesWillProgram that its file was
      // not available.
      copied.copy.Close();
      copied.problem = kNoImageDirectory;
      report.problem = copied.problem;
      reports.push_back(std::move(report));
      continue;
    }
    const image::ImageSnapshot snapshot =
        image::TakeSnapshot(report.path, copyDirectory_, copied.copy, cancelRequested_);
    switch (snapshot.outcome) {
      case image::ImageSnapshot::Outcome::Taken:
        report.copied = true;
        report.size = snapshot.size;
        report.sha256 = snapshot.sha256;
        break;
      case image::ImageSnapshot::Outcome::SourceUnavailable:
        // Only a file this instrument needs stops the run, and only once
        // the run knows that.
        copied.problem = snapshot.problem;
        report.problem = snapshot.problem;
        break;
      case image::ImageSnapshot::Outcome::CopyFailed:
        // Unlike an unavailable source, this stops the run whether or not the image is due; the
        // reset inside Refuse also closes copies made for earlier slots.
        Refuse(RunEnding::ImageProblem, kCannotCopyPrefix + report.path + kCannotCopySuffix,
               snapshot.problem);
        return false;
      case image::ImageSnapshot::Outcome::Cancelled:
        LastEnding = RunEnding::Cancelled;
        ResetToIdle();
        return false;
    }
    reports.push_back(std::move(report));
  }
  window_.ImagesCopied(reports);
  return true;
}

bool UpgradeEngine::ImagesWillProgram() {
  for (std::size_t i = 0; i < kImageStepCount; ++i) {
    const ImageProgramming& image = *kImageSteps[i];
    // An image that is not due is skipped, so its missing or damaged file cannot stop the run.
    if (!Due(image)) continue;
    CopiedImage& copied = copiedImages_[i];
    const std::string path = ImagePath(image);
    if (!copied.copy.IsOpen()) {
      const std::string shown = imageDirectory_.empty() ? std::string(image.fileName) : path;
      Refuse(RunEnding::ImageProblem, image.cannotOpenPrefix + shown + ".", copied.problem);
      return false;
    }
    const image::ImageCheck check = image::CheckImage(copied.copy, path, image.layout);
    if (check.outcome != image::ImageCheck::Outcome::Complete) {
      Refuse(RunEnding::ImageProblem, ImageStopMessage(image, path, check.outcome),
             check.problem);
      return false;
    }
  }
  return true;
}

void UpgradeEngine::CloseImageFiles() {
  // During a programming phase the open file may be held by the reader instead of its slot, so
  // both places are closed.
  hexReader_.CloseHexFile();
  for (CopiedImage& copied : copiedImages_) copied.copy.Close();
}

bool UpgradeEngine::ImageFilesOpen() const {
  bool open = hexReader_.HexFile.IsOpen();
  for (const CopiedImage& copied : copiedImages_) open = open || copied.copy.IsOpen();
  return open;
}

}  // namespace kv::upgrade
