#pragma once
// The binary form of an S3 record as the instrument's loader takes it.
#include <cstdint>
#include <vector>

#include "text.h"

namespace kv::image {

// Builds into `frame` the frame of a record that passed its check: the count
// byte, the four address bytes (most significant first), the data bytes in
// file order and the checksum byte, each as the file holds it; nothing is
// recomputed. A trailing single data digit is not sent. Fails (false, `frame`
// unspecified) when a field is too short or holds something other than
// upper-case hex digits, so that no partial frame is ever sent.
bool BuildRecordFrame(const Text& recCount, const Text& recAddress, const Text& recData,
                      const Text& recChecksum, std::vector<std::uint8_t>& frame);

}  // namespace kv::image
