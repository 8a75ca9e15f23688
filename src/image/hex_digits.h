#pragma once
#include <optional>
#include <string_view>

namespace kv::image {

// The value of the first two characters of `text` read as upper-case hex
// digits, 0 to 255. Characters after the second are ignored. Fails (nullopt)
// when the text is shorter than two characters or either character is not one
// of 0-9 and A-F: a lower-case or stray character must never turn into a byte
// that is sent to the instrument.
std::optional<int> HexToByte(std::string_view text);

}  // namespace kv::image
