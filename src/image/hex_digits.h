#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::image {

namespace hex_detail {

inline constexpr std::int8_t kNotADigit = -1;

// The value of every byte read as an upper-case hex digit; kNotADigit for
// any other byte.
inline constexpr std::array<std::int8_t, 256> kDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotADigit);
  for (int c = '0'; c <= '9'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  }
  return values;
}();

}  // namespace hex_detail

// The value of the first two characters of `text` read as upper-case hex
// digits, 0 to 255. Characters after the second are ignored. Fails (nullopt)
// when the text is shorter than two characters or either character is not one
// of 0-9 and A-F: a lower-case or stray character must never turn into a byte
// that is sent to the instrument. Inline: it reads every digit pair of every
// record, twice.
inline std::optional<int> HexToByte(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const int high = hex_detail::kDigitValues[static_cast<unsigned char>(text[0])];
  const int low = hex_detail::kDigitValues[static_cast<unsigned char>(text[1])];
  if (high < 0 || low < 0) return std::nullopt;
  return high * 16 + low;
}

// Calls use(index, value) for every whole pair of `digits` in turn, each read
// as HexToByte reads it (a lone last digit is left out). False when a pair is
// not two upper-case hex digits; `use` has then been given a value for it
// that is no byte.
template <typename Use>
bool ForEachHexPair(std::string_view digits, Use use) {
  int invalid = 0;
  const std::size_t pairs = digits.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const int high = hex_detail::kDigitValues[static_cast<unsigned char>(digits[2 * i])];
    const int low = hex_detail::kDigitValues[static_cast<unsigned char>(digits[2 * i + 1])];
    invalid |= high | low;  // negative for a character that is no digit
    use(i, high * 16 + low);
  }
  return invalid >= 0;
}

}  // namespace kv::image
