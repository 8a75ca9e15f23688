#pragma once
// What executable_directory.cpp shares with each platform's
// executable_directory_<platform>.cpp. Not for callers.
#include <optional>
#include <string>

namespace kv::image::detail {

// The directory part of the executable's `path`, whose directories are
// parted by `separator`; nullopt when it has none.
std::optional<std::string> DirectoryOf(const std::string& path, char separator);

}  // namespace kv::image::detail
