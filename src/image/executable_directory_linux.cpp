/*
 * Resolves the /proc/self/exe link and cuts the file name off its target.
 */
#include "executable_directory.h"

#include <unistd.h>

#include <vector>

#include "executable_directory_internal.h"

namespace kv::image {

std::optional<std::string> ExecutableDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    // readlink cuts a long target without an error, so 4096 bytes in a buffer of 4096 are retried
    // with 8192.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return detail::DirectoryOf(std::string(buffer.data(), static_cast<std::size_t>(length)), '/');
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kv::image
