/*
 * Builds the POSIX port map from the environment's list, or from the system's fixed table when the
 * variable is unset.
 */
#include "port_map.h"

#include <cstdlib>
#include <string_view>

#include "port_map_posix.h"

namespace kv::serial {
namespace {

std::vector<std::string> SplitAtColons(std::string_view list) {
  std::vector<std::string> entries;
  for (;;) {
    auto colon = list.find(':');
    // Empty entries are kept, since position is the port number: "/dev/a::/dev/b" leaves port 2
    // without a device and makes /dev/b port 3.
    entries.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    list.remove_prefix(colon + 1);
  }
}

std::vector<std::string> PlatformPaths() {
  const char* list = std::getenv(PortMap::kPortsVariable);
  // A variable set to nothing still counts as set: it splits into one empty entry, so no port has
  // a device.
  return list ? SplitAtColons(list) : detail::FixedTable();
}

}  // namespace

std::optional<std::string> DeviceNamedByUser(const std::string& text) {
  if (text.find('/') == std::string::npos) return std::nullopt;
  return text;
}

PortMap PortMap::FromEnvironment() { return PortMap(PlatformPaths()); }

}  // namespace kv::serial
