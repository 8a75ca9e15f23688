#pragma once
// Numbers as the command line prints them, the same under every locale: a
// script, a log reader and support see one form.
#include <cstdint>
#include <string>

namespace kv::app {

// 8192 -> "8,192".
std::string GroupedThousands(std::uint64_t value);
// 0.94 with 1 decimal -> "0.9"; the point is always '.'.
std::string FixedDecimals(double value, int decimals);

}  // namespace kv::app
