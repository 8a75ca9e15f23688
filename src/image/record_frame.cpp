#include "record_frame.h"

#include "hex_digits.h"

namespace kv::image {

bool BuildRecordFrame(const Text& recCount, const Text& recAddress, const Text& recData,
                      const Text& recChecksum, std::vector<std::uint8_t>& frame) {
  // Count, four address bytes, one byte per whole data pair, checksum.
  frame.resize(6 + recData.size() / 2);
  std::uint8_t* out = frame.data();
  // The digit pairs of the field's first `length` characters, each a byte.
  const auto add = [&](const Text& field, long long length) {
    const std::string_view digits = CutText(field, 1, length);
    const bool valid = ForEachHexPair(digits, [&](std::size_t i, int value) {
      out[i] = static_cast<std::uint8_t>(value & 0xFF);
    });
    out += digits.size() / 2;
    return valid && static_cast<long long>(digits.size()) == length;
  };
  return add(recCount, 2) && add(recAddress, 8) &&
         add(recData, static_cast<long long>(recData.size())) && add(recChecksum, 2);
}

}  // namespace kv::image
