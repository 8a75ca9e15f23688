/*
 * Cuts by 1-based position, with start and length clamped first so that substr cannot throw.
 */
#include "text.h"

#include <algorithm>

namespace kv {

std::string_view CutText(std::string_view text, long long start, long long length) {
  const auto size = static_cast<long long>(text.size());
  if (start < 1) start = 1;
  if (start > size || length < 1) return {};
  // Size 5 and start 4 leave 2.
  const long long available = size - start + 1;
  return text.substr(static_cast<size_t>(start - 1),
                     static_cast<size_t>(std::min(length, available)));
}

}  // namespace kv
