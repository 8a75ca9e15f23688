/*
 * Finds devices by USB serial number through one of two sources. Where the system root has a
 * class/tty directory, that tree alone decides, even when nothing in it matches; otherwise Qt's
 * list of ports is searched.
 */
#include "adapter_search.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "device_inspection.h"

namespace kv::serial {

std::vector<std::string> DevicesWithSerialNumber(const std::string& serialNumber,
                                                 const std::string& sysRoot) {
  std::vector<std::string> devices;
  std::error_code error;
  const std::filesystem::path ttys = std::filesystem::path(sysRoot) / "class" / "tty";
  // With the error code passed, a missing directory gives false instead of throwing, which leads
  // to Qt's list.
  if (std::filesystem::is_directory(ttys, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(ttys, error)) {
      const std::string device = "/dev/" + entry.path().filename().string();
      const auto details = AdapterDetailsFromSystem(device, sysRoot);
      if (details && details->serialNumber == serialNumber) devices.push_back(device);
    }
    // Directory order is unspecified, so sorting makes the result repeatable. The order is
    // textual: ttyUSB10 comes before ttyUSB2.
    std::sort(devices.begin(), devices.end());
    return devices;
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (info.serialNumber().toStdString() == serialNumber) {
      devices.push_back(info.systemLocation().toStdString());
    }
  }
  return devices;
}

}  // namespace kv::serial
