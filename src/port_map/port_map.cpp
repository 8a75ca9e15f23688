/*
 * Turns port numbers into device paths by one bounds-checked lookup, which the listing for the
 * user also goes through; each platform supplies the table and the wording of the rule.
 */
#include "port_map.h"

#include <utility>

namespace kv::serial {

PortMap::PortMap(std::vector<std::string> devicePaths) : devicePaths_(std::move(devicePaths)) {}

PortMap PortMap::NamedDevice(std::string devicePath) {
  PortMap map({std::move(devicePath)});
  map.named_ = true;
  return map;
}

std::string PortMap::Explained() const {
  std::string text = Numbering() + "\n";
  for (int number = 1; number <= kPortCount; ++number) {
    text += "  " + std::to_string(number) + "  " + DevicePath(number).value_or("(none)") + "\n";
  }
  return text;
}

std::optional<std::string> PortMap::DevicePath(int portNumber) const {
  if (portNumber < 1 || portNumber > kPortCount) return std::nullopt;
  const auto index = static_cast<std::size_t>(portNumber - 1);
  // The list may be shorter than kPortCount: with three entries, port 4 has index 3 and gets
  // nullopt.
  if (index >= devicePaths_.size() || devicePaths_[index].empty()) return std::nullopt;
  return devicePaths_[index];
}

}  // namespace kv::serial
