/*
 * Copies the file of each image step from one directory to another, piece by piece. CopyOne
 * handles one file; CopyImages goes through the table and stops at the first file that fails or is
 * cancelled. Copies already made then stay in `to`, so the caller has to go by the result and not
 * by what it finds there.
 */
#include "image_copies.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "dialogue_steps.h"
#include "hex_reader.h"
#include "native_paths.h"

namespace kv::app {
namespace {

constexpr std::size_t kPiece = 1 << 16;

enum class Copy { Done, Failed, Cancelled };

Copy CopyOne(const std::filesystem::path& source, const std::filesystem::path& target,
             const std::function<bool()>& cancelled) {
  std::error_code error;
  // Tested before opening, because opening a FIFO could block. With the error code, a failed query
  // gives false instead of throwing.
  if (!std::filesystem::is_regular_file(source, error)) return Copy::Failed;
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!in || !out) return Copy::Failed;
  std::vector<char> piece(kPiece);
  // Kept across pieces, so that a line lying over a piece's edge is measured whole.
  std::size_t lineLength = 0;  // bytes since the last LF
  while (in) {
    if (cancelled()) return Copy::Cancelled;
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    std::size_t keep = got;
    for (std::size_t i = 0; i < got; ++i) {
      lineLength = piece[i] == '\n' ? 0 : lineLength + 1;
      // One byte past the longest line is enough for the reader to refuse it.
      if (lineLength > image::kLongestRecordLine) {
        keep = i + 1;
        break;
      }
    }
    out.write(piece.data(), static_cast<std::streamsize>(keep));
    if (!out) return Copy::Failed;
    if (keep < got) break;
  }
  // Reaching the end also sets failbit; bad() alone tells a read error.
  if (in.bad()) return Copy::Failed;
  // Closing writes what is still buffered, so success is known only afterwards.
  out.close();
  return out ? Copy::Done : Copy::Failed;
}

}  // namespace

ImageCopies CopyImages(const std::string& from, const std::string& to,
                       const std::function<bool()>& cancelled) {
  if (from.empty() || to.empty()) return ImageCopies::Originals;
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    switch (CopyOne(NativePath(from) / image->fileName, NativePath(to) / image->fileName,
                    cancelled)) {
      case Copy::Done:
        break;
      case Copy::Failed:
        return ImageCopies::Originals;
      case Copy::Cancelled:
        return ImageCopies::Cancelled;
    }
  }
  return ImageCopies::Copied;
}

}  // namespace kv::app
