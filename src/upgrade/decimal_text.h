#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::upgrade {

// Decimal text to a signed 32-bit integer: an optional sign and one or more
// digits, nothing else, within range. Anything else fails (nullopt).
std::optional<std::int32_t> DecimalToInt(std::string_view text);

}  // namespace kv::upgrade
