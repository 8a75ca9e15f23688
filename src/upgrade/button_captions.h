#pragma once

namespace kv::upgrade {

// The program button reads one or the other: "&Cancel" while a run is in
// progress (UpgradeEngine::RunActive), "&Start" otherwise.
inline constexpr char kStartCaption[] = "&Start";
inline constexpr char kCancelCaption[] = "&Cancel";

}  // namespace kv::upgrade
