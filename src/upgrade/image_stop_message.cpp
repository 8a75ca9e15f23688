/*
 * Words why an image file cannot be sent, from the image's own texts or, for damage, a shared
 * prefix.
 */
#include "image_stop_message.h"

#include "run_texts.h"

namespace kv::upgrade {

std::string ImageStopMessage(const ImageProgramming& image, const std::string& path,
                             image::ImageCheck::Outcome outcome) {
  switch (outcome) {
    case image::ImageCheck::Outcome::CannotOpen:
      return image.cannotOpenPrefix + path + ".";
    case image::ImageCheck::Outcome::BadHeader:
      return path + image.badHeaderSuffix;
    case image::ImageCheck::Outcome::Damaged:
      return kErrorReadingPrefix + path + ".";
    case image::ImageCheck::Outcome::Complete:
      break;
  }
  // Reached for Complete, and for a value that matches no case.
  return {};
}

}  // namespace kv::upgrade
