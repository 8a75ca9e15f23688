#pragma once
// Reads a whole image file the way its programming phase will, without
// sending anything: whether the phase would program it completely, and what
// it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_records.h"

namespace kv::image {

struct AddressRange {
  std::uint32_t first = 0;
  std::uint64_t end = 0;  // one past the last byte; at most 2^32
};

// A record that a run sends as it is, although the instrument may not take it
// as meant. A run is not stopped by any of these.
struct ImageWarning {
  enum class Kind {
    NoData,           // an S3 record without data bytes
    LoneDigit,        // a lone hex digit before the checksum, which is not sent
    PastLastAddress,  // data beyond address 0xFFFFFFFF
    Overlap,          // bytes an earlier record of the file writes already
  };
  Kind kind = Kind::NoData;
  long long line = 0;
  std::string text;  // for the user: "Line 7: ..."
};

struct ImageCheck {
  enum class Outcome {
    Complete,    // the phase would send every record, some data among them, and end normally
    CannotOpen,  // missing, held by another program, not a regular file
    BadHeader,   // the first line is not an S0 record that passes its check
    Damaged,     // a later line would stop the phase, or the file holds no data records
  };
  Outcome outcome = Outcome::CannotOpen;
  // For the failures: what is wrong, for the user ("Line 7: ...").
  std::string problem;
  long long line = 0;  // the line it is on; 0 when none

  // What the phase sends: data records and end markers.
  long long records = 0;
  long long blocks = 0;  // S7 records, each sent as an end marker
  std::uint64_t dataBytes = 0;
  std::uint64_t frameBytes = 0;  // every frame and end marker byte
  // Every address written, as disjoint ranges in address order, records
  // that touch or overlap joined; data beyond 0xFFFFFFFF is left out (a
  // warning tells of it).
  std::vector<AddressRange> ranges;
  std::int64_t fileSize = 0;

  // For a file that programs completely: the first kWarningsKept warnings of
  // each kind, in file order, and how many more there are.
  static constexpr std::size_t kWarningsKept = 10;
  std::vector<ImageWarning> warnings;
  long long warningsLeftOut = 0;
};

// An address as messages show it: "0x0001FFFF".
std::string AddressText(std::uint64_t address);

// Opens the file at `path` for reading only, letting other readers in but no
// cooperating writer, and checks it.
ImageCheck CheckImage(const std::string& path, ImageLayout layout);
// Checks the file held open in `file` from its start and leaves it open
// there; `path` names it for the user.
ImageCheck CheckImage(ImageFile& file, const std::string& path, ImageLayout layout);

}  // namespace kv::image
