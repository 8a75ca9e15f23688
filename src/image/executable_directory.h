#pragma once
// Where the image files lie by default: the directory of the running
// executable, taken from the system byte for byte (a directory name need not
// be valid text in the user's locale). A platform piece: Linux reads it from
// /proc (executable_directory_linux.cpp), Windows asks the system
// (executable_directory_windows.cpp).
#include <optional>
#include <string>

namespace kv::image {

// The directory, without a closing separator; nullopt when the system does
// not tell. On Windows the path is UTF-8, as ImageFile expects.
std::optional<std::string> ExecutableDirectory();

}  // namespace kv::image
