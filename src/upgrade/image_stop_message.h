#pragma once
// The words a run stops with when an image file cannot be sent, as its
// programming phase words them; the check before anything is erased and
// --check say the same.
#include <string>

#include "dialogue_steps.h"
#include "image_check.h"

namespace kv::upgrade {

// The message a run stops with when `image`'s file at `path` cannot be read
// through, as its phase words it; empty for a complete one.
std::string ImageStopMessage(const ImageProgramming& image, const std::string& path,
                             image::ImageCheck::Outcome outcome);

}  // namespace kv::upgrade
