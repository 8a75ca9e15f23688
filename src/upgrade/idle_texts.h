#pragma once
// The status line of a window at rest, and after a run that succeeded.

namespace kv::upgrade {

inline constexpr char kIdleStatus[] =
    "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.";
inline constexpr char kSuccessStatus[] = "Programming successful!";

}  // namespace kv::upgrade
