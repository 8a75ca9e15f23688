#pragma once
// The words a programming phase stops a run with when its image file cannot
// be sent; the phases themselves are methods of the engine.
#include <string>

#include "dialogue_steps.h"
#include "image_check.h"

namespace kv::upgrade {

// The message a run stops with when `image`'s file at `path` cannot be read
// through, as its phase words it; empty for a complete one.
std::string ImageStopMessage(const ImageProgramming& image, const std::string& path,
                             image::ImageCheck::Outcome outcome);

}  // namespace kv::upgrade
