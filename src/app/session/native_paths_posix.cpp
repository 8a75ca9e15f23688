/*
 * Hands arguments and paths through without conversion, because POSIX names are already plain
 * bytes.
 */
#include "native_paths.h"

namespace kv::app {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // An argc of 0 gives an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path NativePath(const std::string& path) { return path; }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

}  // namespace kv::app
