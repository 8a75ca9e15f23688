#include "device_inspection.h"

#include <windows.h>

#include <string_view>

namespace kv::serial {

AccessCheck CheckDeviceAccess(const std::string&) { return {}; }

std::optional<AdapterDetails> AdapterDetailsFromSystem(const std::string&, const std::string&) {
  return std::nullopt;
}

// Windows keeps no lock files and tells nothing of a port's holder without
// opening it.
std::optional<DeviceHolder> FindDeviceHolder(const std::string&) { return std::nullopt; }

bool RefusalMeansHeld(const std::string&) { return true; }

DeviceInspection InspectDevice(const std::string& path) { return InspectNode(path); }

// The C runtime's descriptors, as the POSIX branch counts the system's.
int DescriptorShortage() { return 0; }

// A port's name ("COM3") is there when the system knows a device by it.
DeviceInspection InspectNode(const std::string& path) {
  DeviceInspection inspection;
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  const std::string name =
      path.rfind(kDevicePrefix, 0) == 0 ? path.substr(kDevicePrefix.size()) : path;
  char target[1024];
  if (::QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      inspection.node = DeviceInspection::Node::Missing;
    } else {
      inspection.failure = "Windows error " + std::to_string(error);
    }
    return inspection;
  }
  inspection.target = target;
  return inspection;
}

}  // namespace kv::serial
