#include "decimal_text.h"

#include <charconv>

namespace kv::upgrade {

std::optional<std::int32_t> DecimalToInt(std::string_view text) {
  // from_chars takes a leading '-' but no '+', and no blanks; what remains
  // must be consumed whole.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string VersionText(std::int32_t hundredfold) {
  const std::string hundredths = std::to_string(hundredfold % 100);
  return std::to_string(hundredfold / 100) + "." + (hundredths.size() < 2 ? "0" : "") + hundredths;
}

}  // namespace kv::upgrade
