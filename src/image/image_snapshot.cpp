/*
 * Copies a file piece by piece into a private one, hashing and counting the same bytes it writes,
 * so that size and digest describe the copy rather than the source. A failure or cancellation
 * leaves through Failed, which closes the copy; success rewinds it, so that the caller reads from
 * the first byte.
 */
#include "image_snapshot.h"

#include <array>

#include "hex_reader.h"
#include "sha256.h"

namespace kv::image {
namespace {

constexpr std::size_t kPiece = 1 << 16;

// The problem text is taken by value: callers pass copy.Failure(), and their text must be complete
// before Close runs on that same copy.
ImageSnapshot Failed(ImageSnapshot::Outcome outcome, std::string problem, ImageFile& copy) {
  copy.Close();
  ImageSnapshot snapshot;
  snapshot.outcome = outcome;
  snapshot.problem = std::move(problem);
  return snapshot;
}

}  // namespace

ImageSnapshot TakeSnapshot(const std::string& path, const std::string& directory, ImageFile& copy,
                           const std::function<bool()>& cancelled) {
  using Outcome = ImageSnapshot::Outcome;
  copy.Close();
  ImageFile source;
  if (!source.OpenShared(path)) return Failed(Outcome::SourceUnavailable, source.Failure(), copy);
  if (!copy.CreatePrivate(directory)) return Failed(Outcome::CopyFailed, copy.Failure(), copy);
  Sha256 digest;
  std::int64_t size = 0;
  // Kept across pieces, so that a line spanning two reads is still measured whole.
  std::size_t lineLength = 0;  // bytes since the last LF
  std::array<char, kPiece> piece{};
  for (;;) {
    if (cancelled && cancelled()) return Failed(Outcome::Cancelled, {}, copy);
    const long got = source.Read(piece.data(), piece.size());
    if (got < 0) {
      return Failed(Outcome::SourceUnavailable,
                    "It could not be read after " + std::to_string(size) + " bytes.", copy);
    }
    if (got == 0) break;
    auto keep = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < keep; ++i) {
      lineLength = piece[i] == '\n' ? 0 : lineLength + 1;
      // Lowering `keep` also ends this loop. Were the limit 10, the eleventh byte without an LF
      // would be the last one kept of this piece.
      if (lineLength > kLongestRecordLine) keep = i + 1;
    }
    if (!copy.Write(piece.data(), keep)) return Failed(Outcome::CopyFailed, copy.Failure(), copy);
    digest.Add(piece.data(), keep);
    size += static_cast<std::int64_t>(keep);
    if (keep < static_cast<std::size_t>(got)) break;
  }
  if (!copy.Rewind()) return Failed(Outcome::CopyFailed, copy.Failure(), copy);
  ImageSnapshot snapshot;
  snapshot.outcome = Outcome::Taken;
  snapshot.size = size;
  snapshot.sha256 = digest.HexDigest();
  return snapshot;
}

}  // namespace kv::image
