/*
 * Asks Windows for the executable's path in UTF-16, converts it to UTF-8 and cuts it at the last
 * backslash.
 */
#include "executable_directory.h"

#include <windows.h>

#include <vector>

#include "executable_directory_internal.h"

namespace kv::image {

std::optional<std::string> ExecutableDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that was cut short returns the full buffer size, so only a smaller length is
    // complete.
    if (length < buffer.size()) {
      // The first call only measures; with an explicit length no terminating null is counted.
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length),
                                            nullptr, 0, nullptr, nullptr);
      std::string path(static_cast<std::size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length), path.data(), bytes,
                          nullptr, nullptr);
      return detail::DirectoryOf(path, '\\');
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kv::image
