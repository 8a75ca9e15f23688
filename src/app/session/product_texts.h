#pragma once
// Texts that both front ends show, and the version they and the trace name.
#include <string_view>

#include "product_version.h"

namespace kv::app {

// The window's caption, which titles every message box too: the product's
// name and its version.
inline constexpr char kCaption[] = "KV/7143 Software Upgrade " KV_PRODUCT_VERSION;
inline constexpr std::string_view kVersion = KV_PRODUCT_VERSION;

inline constexpr char kPortNotAvailableMessage[] = "The selected serial port is not available.";

}  // namespace kv::app
