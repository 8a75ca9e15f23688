#pragma once
// Texts that both front ends show, and the version they and the trace name.
#include <string_view>

namespace kv::app {

inline constexpr char kCaption[] = "KV/7143 Software Upgrade 2.15";
// The caption's last word.
inline constexpr std::string_view kVersion =
    std::string_view(kCaption).substr(std::string_view(kCaption).rfind(' ') + 1);

inline constexpr char kPortNotAvailableMessage[] = "The selected serial port is not available.";

}  // namespace kv::app
