#pragma once
// The failures ImageFile tells, shared by image_file.cpp and each platform's
// image_file_<platform>.cpp. Not for callers: they read Failure().

namespace kv::image::detail {

inline constexpr char kAlreadyOpen[] = "An image file is open already.";
inline constexpr char kNoPath[] = "The directory of the image files is not known.";
inline constexpr char kMissing[] = "The file does not exist.";
inline constexpr char kDenied[] = "This user may not read it.";
inline constexpr char kNotRegular[] = "It is not a regular file.";
inline constexpr char kHeld[] = "Another program holds it open.";
inline constexpr char kRewindFailed[] = "It could not be read again from its start.";

}  // namespace kv::image::detail
