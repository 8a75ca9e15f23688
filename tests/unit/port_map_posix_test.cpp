/*
 * Checks how port numbers and typed names become device paths. A scoped helper changes the port
 * variable, a map is then built from the environment, and its answers are compared with the
 * expected paths. The environment belongs to the whole process, so the helper puts the earlier
 * value back when its scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "port_map.h"

namespace kv::serial {
namespace {

// Sets (or, given nullopt, removes) the port variable for one scope.
class ScopedPortsVariable {
 public:
  explicit ScopedPortsVariable(const std::optional<std::string>& value) {
    // The value is copied into saved_ before Set runs, because setenv or unsetenv may invalidate
    // the pointer that getenv returned.
    if (const char* old = std::getenv(PortMap::kPortsVariable)) saved_ = old;
    Set(value);
  }
  ~ScopedPortsVariable() { Set(saved_); }

 private:
  // An empty string is set as an empty value, not removed. The cases below need the two told
  // apart: unset gives the fixed table, empty gives no devices.
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(PortMap::kPortsVariable, value->c_str(), 1);
    } else {
      ::unsetenv(PortMap::kPortsVariable);
    }
  }
  std::optional<std::string> saved_;
};

struct MapCase {
  const char* name;
  std::optional<std::string> variable;
  std::map<int, std::optional<std::string>> expected;  // port number -> device
};

TEST(PortMapTest, FromEnvironmentReadsTheVariableOrTheFixedTable) {
  const std::nullopt_t none = std::nullopt;
  // Entries between colons count from 1, empty ones included: ":/dev/pts/3::" splits into "",
  // "/dev/pts/3", "" and "", so port 2 has a device while 1, 3 and 4 have none.
  const MapCase cases[] = {
      {"unset: fixed table",
       none,
       {{0, none},
        {1, "/dev/ttyUSB0"},
        {4, "/dev/ttyUSB3"},
        {5, "/dev/ttyACM0"},
        {8, "/dev/ttyACM3"},
        {9, none}}},
      {"two entries", "/dev/pts/7:/dev/pts/9", {{1, "/dev/pts/7"}, {2, "/dev/pts/9"}, {3, none}}},
      {"empty entries name nothing",
       ":/dev/pts/3::",
       {{1, none}, {2, "/dev/pts/3"}, {3, none}, {4, none}, {5, none}}},
      {"set but empty", "", {{1, none}, {8, none}}},
      {"no number above eight", "a:b:c:d:e:f:g:h:i", {{8, "h"}, {9, none}}},
      {"nonsense is taken as a path", "no such device", {{1, "no such device"}, {2, none}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stand before FromEnvironment, which reads the variable; its scope is one pass, so no
    // value reaches the next case.
    ScopedPortsVariable variable(c.variable);
    const PortMap map = PortMap::FromEnvironment();
    for (const auto& [port, device] : c.expected) {
      EXPECT_EQ(map.DevicePath(port), device) << "port " << port;
    }
  }
}

// A device named in place of a number: any path, a link of
// /dev/serial/by-id/ among them; a bare name is no path.
TEST(PortMapTest, ADeviceIsNamedByItsPath) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"./tty", "./tty"},
      {"ttyUSB0", std::nullopt},
      {"COM3", std::nullopt},
  };
  for (const auto& [text, device] : cases) EXPECT_EQ(DeviceNamedByUser(text), device) << text;
}

// --help tells the rule and where each number leads now.
TEST(PortMapTest, TheMapExplainsItself) {
  ScopedPortsVariable variable("/dev/pts/7::/dev/pts/9");
  const std::string text = PortMap::FromEnvironment().Explained();
  EXPECT_NE(text.find("KV7143_SERIAL_PORTS"), std::string::npos) << text;
  EXPECT_NE(text.find("  1  /dev/pts/7\n  2  (none)\n  3  /dev/pts/9\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace kv::serial
