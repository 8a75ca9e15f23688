#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "port_map.h"

namespace kv::serial {
namespace {

// Windows names its serial ports itself: no table, no environment.
TEST(PortMapTest, PortNIsTheDeviceComN) {
  const PortMap map = PortMap::FromEnvironment();
  EXPECT_EQ(map.DevicePath(0), std::nullopt);
  for (int n = 1; n <= PortMap::kPortCount; ++n) {
    EXPECT_EQ(map.DevicePath(n), "\\\\.\\COM" + std::to_string(n));
  }
  EXPECT_EQ(map.DevicePath(PortMap::kPortCount + 1), std::nullopt);
}

// Adapters are often numbered above 8, where the window cannot reach them;
// the command line takes them by name.
TEST(PortMapTest, ADeviceIsNamedComNOrItsDevicePath) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"COM12", "\\\\.\\COM12"},      {"com3", "\\\\.\\COM3"}, {"\\\\.\\COM250", "\\\\.\\COM250"},
      {"COM0", std::nullopt},         {"COM", std::nullopt},   {"COM1x", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt}, {"LPT1", std::nullopt},
  };
  for (const auto& [text, device] : cases) EXPECT_EQ(DeviceNamedByUser(text), device) << text;
}

}  // namespace
}  // namespace kv::serial
