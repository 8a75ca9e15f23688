#pragma once

namespace kv::upgrade {

// The program button reads one or the other; the engine tells a Start from a
// Cancel by its caption.
inline constexpr char kStartCaption[] = "&Start";
inline constexpr char kCancelCaption[] = "&Cancel";

}  // namespace kv::upgrade
