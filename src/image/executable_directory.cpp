#include "executable_directory.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <unistd.h>

#include <vector>
#endif

namespace kv::image {
namespace {

std::optional<std::string> DirectoryOf(const std::string& path, char separator) {
  const auto last = path.find_last_of(separator);
  if (last == std::string::npos) return std::nullopt;
  // The root directory keeps its separator: never an empty directory.
  return path.substr(0, last == 0 ? 1 : last);
}

}  // namespace

#ifdef _WIN32

std::optional<std::string> ExecutableDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length),
                                            nullptr, 0, nullptr, nullptr);
      std::string path(static_cast<std::size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length), path.data(), bytes,
                          nullptr, nullptr);
      return DirectoryOf(path, '\\');
    }
    buffer.resize(buffer.size() * 2);
  }
}

#else

std::optional<std::string> ExecutableDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return DirectoryOf(std::string(buffer.data(), static_cast<std::size_t>(length)), '/');
    }
    buffer.resize(buffer.size() * 2);
  }
}

#endif

}  // namespace kv::image
