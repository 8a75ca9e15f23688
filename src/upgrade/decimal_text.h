#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::upgrade {

// Decimal text to a signed 32-bit integer: an optional sign and one or more
// digits, nothing else, within range. Anything else fails (nullopt).
std::optional<std::int32_t> DecimalToInt(std::string_view text);

// A version held times 100 as the instrument writes it: 214 is "2.14".
std::string VersionText(std::int32_t hundredfold);

}  // namespace kv::upgrade
