#include "record_frame.h"

#include "hex_digits.h"

namespace kv::image {

bool BuildRecordFrame(const Text& recCount, const Text& recAddress, const Text& recData,
                      const Text& recChecksum, std::vector<std::uint8_t>& frame) {
  // Count, four address bytes, one byte per whole data pair, checksum.
  const auto dataLength = static_cast<long long>(recData.size());
  frame.resize(static_cast<std::size_t>(6 + dataLength / 2));
  std::uint8_t* out = frame.data();
  bool ok = true;
  const auto add = [&](const Text& field, long long position) {
    const auto value = HexToByte(CutText(field, position, 2));
    if (!value) ok = false;
    *out++ = static_cast<std::uint8_t>(value.value_or(0) & 0xFF);
  };
  add(recCount, 1);
  for (long long position = 1; position <= 7; position += 2) add(recAddress, position);
  for (long long position = 1; position < dataLength; position += 2) add(recData, position);
  add(recChecksum, 1);
  return ok;
}

}  // namespace kv::image
