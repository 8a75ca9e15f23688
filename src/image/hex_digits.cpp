/*
 * Combines two upper-case hex digits, high one first: "3F" gives 3 * 16 + 15 = 63, while "3f"
 * gives nullopt.
 */
#include "hex_digits.h"

namespace kv::image {
namespace {

std::optional<int> DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::optional<int> HexToByte(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const auto high = DigitValue(text[0]);
  const auto low = DigitValue(text[1]);
  if (!high || !low) return std::nullopt;
  return *high * 16 + *low;
}

}  // namespace kv::image
