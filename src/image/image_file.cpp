/*
 * Holds the part of the file object that needs no system call: both ways to open lead into one
 * locked open, and an open file can move between objects.
 */
#include "image_file.h"

#include <utility>

#include "image_file_internal.h"

namespace kv::image {
namespace {

constexpr char kNotHeld[] = "The file was not kept open.";

}  // namespace

using namespace detail;

bool ImageFile::Fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

bool ImageFile::TakeOver(ImageFile& other) {
  if (IsOpen()) return Fail(kAlreadyOpen);
  if (!other.IsOpen()) return Fail(kNotHeld);
  // Leaving -1 behind keeps a single owner, so destroying `other` closes nothing.
  handle_ = std::exchange(other.handle_, -1);
  size_ = other.size_;
  return true;
}

bool ImageFile::Open(const std::string& path) { return OpenLocked(path, false); }
bool ImageFile::OpenShared(const std::string& path) { return OpenLocked(path, true); }

}  // namespace kv::image
