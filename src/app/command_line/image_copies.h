#pragma once
// The image files a command-line run reads: copies made when it starts, so
// that several runs may share one directory while each holds its files
// against other programs for the whole run.
#include <functional>
#include <string>

namespace kv::app {

enum class ImageCopies {
  Copied,     // every image file of `from` is copied to `to`
  Originals,  // a file could not be copied: the run reads `from` itself and
              // tells why a file there is missing, not regular or unreadable
  Cancelled,  // `cancelled` said so between two pieces of a file
};

// Copies Appflash.hex and Programs.hex. A line longer than any record stops
// the copy of its file there: the run then refuses that line by its number
// without reading gigabytes first. `cancelled` is asked between pieces.
ImageCopies CopyImages(const std::string& from, const std::string& to,
                       const std::function<bool()>& cancelled);

}  // namespace kv::app
