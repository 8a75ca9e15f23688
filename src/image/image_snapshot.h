#pragma once
// A run's own copy of an image file, taken before anything is sent: the run
// checks these bytes and sends these bytes, whatever becomes of the file
// meanwhile (written over, cut, replaced, deleted). The copy lies in a file no
// other program can reach, so an image of any size costs no more memory than
// reading it does.
#include <cstdint>
#include <functional>
#include <string>

#include "image_file.h"

namespace kv::image {

struct ImageSnapshot {
  enum class Outcome {
    Taken,              // `copy` holds the bytes, open at their start
    SourceUnavailable,  // the file could not be opened: missing, held, not readable
    CopyFailed,         // the copy could not be made or written (a full disk, say)
    Cancelled,          // `cancelled` said so between two pieces
  };
  Outcome outcome = Outcome::SourceUnavailable;
  std::string problem;  // why not taken, for the user
  std::int64_t size = 0;  // bytes copied
  std::string sha256;     // their digest, lower-case hex
};

// Copies the file at `path` into `copy`, a private file made in `directory`
// (empty: the system's temporary directory). A line longer than any record
// ends the copy one byte past the longest record line: the check refuses
// that line by its number without reading gigabytes first. `cancelled` is
// asked between pieces. `copy` is left closed unless the copy was taken.
ImageSnapshot TakeSnapshot(const std::string& path, const std::string& directory, ImageFile& copy,
                           const std::function<bool()>& cancelled);

}  // namespace kv::image
