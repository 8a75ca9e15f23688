#include "executable_directory_internal.h"

namespace kv::image::detail {

std::optional<std::string> DirectoryOf(const std::string& path, char separator) {
  const auto last = path.find_last_of(separator);
  if (last == std::string::npos) return std::nullopt;
  // The root directory keeps its separator: never an empty directory.
  return path.substr(0, last == 0 ? 1 : last);
}

}  // namespace kv::image::detail
