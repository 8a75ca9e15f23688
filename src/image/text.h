#pragma once
// Texts of the instrument dialogue and of the image files: byte strings, one byte
// per character, positions counted from 1.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

using Text = std::string;

// Cuts `length` characters from `text` starting at the 1-based position `start`.
// Never fails: a start below 1 counts as 1 (the length is not shortened), a start
// past the end or a length below 1 gives the empty text, and a length reaching
// past the end stops at the end. Every field and position cut in the program
// goes through here. The result views `text`, which must outlive it. Inline:
// every record sent cuts each of its digit pairs twice.
inline std::string_view CutText(std::string_view text, long long start, long long length) {
  const auto size = static_cast<long long>(text.size());
  if (start < 1) start = 1;
  if (start > size || length < 1) return {};
  const long long available = size - start + 1;
  return {text.data() + (start - 1), static_cast<std::size_t>(std::min(length, available))};
}

}  // namespace kv
