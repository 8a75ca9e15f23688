#include "chosen_images.h"

#include <filesystem>
#include <system_error>

#include "executable_directory.h"
#include "native_paths.h"

namespace kv::app {

// Made absolute so that messages name the file wherever the program runs.
std::string ImageDirectory(const CommandLineOptions& options) {
  if (options.imageDirectory.empty()) return image::ExecutableDirectory().value_or("");
  std::error_code error;
  const auto absolute = std::filesystem::absolute(NativePath(options.imageDirectory), error);
  return error ? options.imageDirectory : PathText(absolute.lexically_normal());
}

}  // namespace kv::app
