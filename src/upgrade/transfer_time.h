#pragma once
// How long a programming phase keeps the line busy: every byte both ways
// (the phase's command and its "OK", each frame and end marker and the reply
// to it) at the line's bit times per byte (line_settings.h). The
// instrument's own time to store the records comes on top.
#include <cstdint>

#include "dialogue_steps.h"
#include "image_check.h"

namespace kv::upgrade {

// The bytes `image`'s phase sends and receives for a file that programs
// completely.
std::uint64_t PhaseLineBytes(const image::ImageCheck& check, const ImageProgramming& image);

// Seconds those bytes take on the line.
double LineSeconds(std::uint64_t bytes);

}  // namespace kv::upgrade
