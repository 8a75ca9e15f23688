#pragma once
// Reads a whole image file the way its programming phase will, without
// sending anything: whether the phase would program it completely, and what
// it holds.
#include <cstdint>
#include <string>
#include <vector>

#include "image_records.h"

namespace kv::image {

struct AddressRange {
  std::uint32_t first = 0;
  std::uint64_t end = 0;  // one past the last byte
};

struct ImageCheck {
  enum class Outcome {
    Complete,    // the phase would send every record and end normally
    CannotOpen,  // missing, held by another program, not a regular file
    BadHeader,   // the first line is not an S0 record that passes its check
    Damaged,     // a later line would stop the phase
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
  // The addresses written, in file order, adjacent records joined.
  std::vector<AddressRange> ranges;
  std::int64_t fileSize = 0;
};

// With `keep`, a file that would program completely stays open there (and
// kept from other programs) for the phase to send.
ImageCheck CheckImage(const std::string& path, ImageLayout layout, ImageFile* keep = nullptr);

}  // namespace kv::image
