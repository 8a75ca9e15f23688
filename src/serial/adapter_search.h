#pragma once
// Finding an adapter by what it is rather than where it is plugged in: port
// numbers and device names change from one plugging to the next, an
// adapter's USB serial number does not.
#include <string>
#include <vector>

namespace kv::serial {

// The devices of the adapters whose USB serial number is `serialNumber`
// (compared exactly), from what the system knows without opening any device:
// its device tree under `sysRoot` where it keeps one (Linux), otherwise its
// list of ports.
std::vector<std::string> DevicesWithSerialNumber(const std::string& serialNumber,
                                                 const std::string& sysRoot = "/sys");

}  // namespace kv::serial
