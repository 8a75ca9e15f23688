#include "port_map.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace kv::serial {
namespace {

#if defined(_WIN32)

std::vector<std::string> PlatformPaths() {
  std::vector<std::string> paths;
  for (int n = 1; n <= PortMap::kPortCount; ++n) {
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\COM%d", n);
    paths.emplace_back(path);
  }
  return paths;
}

#else

// The usual names of USB serial adapters: FTDI-style converters first, then
// modem-class (CDC ACM) ones.
std::vector<std::string> FixedTable() {
  std::vector<std::string> paths;
  for (const char* family : {"/dev/ttyUSB", "/dev/ttyACM"}) {
    for (int i = 0; i < PortMap::kPortCount / 2; ++i) paths.push_back(family + std::to_string(i));
  }
  return paths;
}

std::vector<std::string> SplitAtColons(std::string_view list) {
  std::vector<std::string> entries;
  for (;;) {
    auto colon = list.find(':');
    entries.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    list.remove_prefix(colon + 1);
  }
}

std::vector<std::string> PlatformPaths() {
  const char* list = std::getenv(PortMap::kPortsVariable);
  return list ? SplitAtColons(list) : FixedTable();
}

#endif

}  // namespace

#if defined(_WIN32)

std::optional<std::string> DeviceNamedByUser(const std::string& text) {
  std::string name = text;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  if (number < 1 || name[3] == '0') return std::nullopt;
  return "\\\\.\\COM" + std::to_string(number);
}

#else

std::optional<std::string> DeviceNamedByUser(const std::string& text) {
  if (text.find('/') == std::string::npos) return std::nullopt;
  return text;
}

#endif

#if defined(_WIN32)
std::string PortMap::Numbering() { return "Port n is the device COMn."; }
#else
std::string PortMap::Numbering() {
  const std::vector<std::string> table = FixedTable();
  const int half = kPortCount / 2;
  return std::string("Port numbers lead to devices through ") + kPortsVariable +
         ", a colon-separated list of device paths in which port n is the n-th entry (an empty "
         "entry names no device); when it is not set, ports 1 to " +
         std::to_string(half) + " are " + table[0] + " to " + table[half - 1] + " and ports " +
         std::to_string(half + 1) + " to " + std::to_string(kPortCount) + " are " + table[half] +
         " to " + table[kPortCount - 1] + ".";
}
#endif

PortMap PortMap::FromEnvironment() { return PortMap(PlatformPaths()); }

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
  if (index >= devicePaths_.size() || devicePaths_[index].empty()) return std::nullopt;
  return devicePaths_[index];
}

}  // namespace kv::serial
