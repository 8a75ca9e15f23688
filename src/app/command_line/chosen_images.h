#pragma once
// The image directory a command names: --images, or the executable's own.
#include <string>

#include "command_line_options.h"

namespace kv::app {

// Absolute, byte for byte as the user gave it otherwise; empty when the
// executable's directory cannot be known.
std::string ImageDirectory(const CommandLineOptions& options);

}  // namespace kv::app
