#include "plain_numbers.h"

#include <charconv>
#include <system_error>

namespace kv::app {

std::string GroupedThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// std::to_chars is specified not to depend on the locale, unlike printf.
std::string FixedDecimals(double value, int decimals) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

}  // namespace kv::app
