/*
 * Builds the fixed COM table and turns a COM name typed by the user into the same device path
 * form, so that both kinds of map hold paths spelled alike.
 */
#include "port_map.h"

#include <cctype>
#include <cstdio>

namespace kv::serial {
namespace {

std::vector<std::string> PlatformPaths() {
  std::vector<std::string> paths;
  for (int n = 1; n <= PortMap::kPortCount; ++n) {
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\COM%d", n);
    paths.emplace_back(path);
  }
  return paths;
}

}  // namespace

std::optional<std::string> DeviceNamedByUser(const std::string& text) {
  std::string name = text;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  // Three letters and one to three digits, which also keeps `number` at 999 or less.
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  // A leading zero is refused, so COM07 does not pass for COM7.
  if (number < 1 || name[3] == '0') return std::nullopt;
  // Rebuilt from the number, so "com12" and "\\.\COM12" give the same path.
  return "\\\\.\\COM" + std::to_string(number);
}

std::string PortMap::Numbering() { return "Port n is the device COMn."; }

PortMap PortMap::FromEnvironment() { return PortMap(PlatformPaths()); }

}  // namespace kv::serial
