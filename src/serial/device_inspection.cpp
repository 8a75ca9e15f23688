#include "device_inspection.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kv::serial {

AccessCheck AccessCheckFor(int error) {
  AccessCheck check;
  check.reason = std::strerror(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      check.verdict = DeviceAccess::Missing;
      break;
    case EACCES:
    case EPERM:
      check.verdict = DeviceAccess::Denied;
      break;
    default:
      // A path too long, a loop of links, a failing file system: no opening
      // could succeed, and none of them means that another program holds it.
      check.verdict = DeviceAccess::Unusable;
      break;
  }
  return check;
}

std::string QtLockFileName(const std::string& device) {
  constexpr std::string_view kDevices = "/dev/";
  std::string name = device.rfind(kDevices, 0) == 0 ? device.substr(kDevices.size()) : device;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

}  // namespace kv::serial
