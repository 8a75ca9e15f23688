#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace kv::serial
