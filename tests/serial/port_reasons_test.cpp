// What the user reads about a port that cannot be used or a line that stays
// silent: from the system's answer to the line under the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "handshake_diagnosis.h"
#include "line_device.h"
#include "port_opening.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The line a user reads for port 3 when asking for `path` failed with `error`.
std::string ReasonFor(int error, const std::string& group, const std::string& path) {
  AccessCheck check = AccessCheckFor(error);
  check.group = group;
  try {
    RequireAccess(path, check);
  } catch (const std::exception& failure) {
    return WhyUnusable(ReportOpenFailure(3, path, failure));
  }
  return "usable";
}

TEST(PortReasons, TheSystemsRefusalBecomesWhatTheUserCanDoAboutIt) {
  struct Case {
    int error;
    const char* group;
    std::vector<std::string> says;
  };
  const std::string joinDialout = "sudo adduser $USER dialout";
  const std::string newLogin = "log out and in again";
  const Case cases[] = {
      {EACCES, "", {"Port 3: Cannot open the serial device /dev/ttyUSB2: ", joinDialout, newLogin}},
      {EPERM, "", {joinDialout, newLogin}},
      // The group that owns the device, where the system names it.
      {EACCES, "uucp", {"join the group uucp", "sudo adduser $USER uucp", newLogin}},
      {ENOENT, "", {"Port 3: /dev/ttyUSB2 is not there (is the adapter unplugged?)"}},
      {ENODEV, "", {"is not there"}},
      // Anything else is left to the opening to report.
      {EIO, "", {"usable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " " + c.group);
    const std::string reason = ReasonFor(c.error, c.group, "/dev/ttyUSB2");
    for (const std::string& part : c.says) EXPECT_THAT(reason, HasSubstr(part));
  }
  // Only a port held by another program may read as one.
  EXPECT_THAT(ReasonFor(EACCES, "", "/dev/ie_Open0"), Not(HasSubstr("ie_Open")));
}

TEST(PortReasons, TheNoPortsBoxNamesEachDeviceThatCouldNotBeUsedOrThatNoneIsThere) {
  EXPECT_EQ(NoPortsDetail({}), "No device of ports 1 to 8 is there. Is the adapter plugged in?");
  PortReport held{2, "/dev/ttyUSB1", PortReport::Status::Held, kAlreadyOpenText, {}};
  PortReport refused{5,
                     "/dev/ttyACM0",
                     PortReport::Status::Refused,
                     "Cannot open the serial device /dev/ttyACM0: Input/output error.",
                     {}};
  EXPECT_EQ(NoPortsDetail({held, refused}),
            "Port 2: /dev/ttyUSB1 is held by another program. Close it there, or pick another "
            "port.\n"
            "Port 5: Cannot open the serial device /dev/ttyACM0: Input/output error.");
}

TEST(HandshakeDiagnosis, SpeaksOnlyWhenTheLineTellsSomething) {
  struct Case {
    std::size_t queued;
    std::optional<bool> cts;
    std::vector<std::string> says;  // empty: says nothing
  };
  const std::string cable = "Check that the cable connects RTS and CTS (hardware handshake).";
  const Case cases[] = {
      {0, std::nullopt, {}},
      {0, true, {}},
      {2, std::nullopt, {"2 bytes were still waiting to be sent", cable}},
      {1, true, {"1 byte was still waiting to be sent", cable}},
      {2,
       false,
       {"2 bytes could not be sent: the instrument's clear-to-send line (CTS) is off",
        "Check that the instrument is on.", cable}},
      {0, false, {"The instrument's clear-to-send line (CTS) is off.", "instrument is on", cable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.queued) + (c.cts ? (*c.cts ? " CTS on" : " CTS off") : ""));
    const std::string text = DiagnoseHandshake(c.queued, c.cts);
    if (c.says.empty()) {
      EXPECT_EQ(text, "");
    }
    for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(part));
  }
}

TEST(PortDescription, TellsTwoAdaptersApart) {
  AdapterDetails ftdi{"FT232R USB UART", "FTDI", "A10K3ZT1", 0x0403, 0x6001};
  AdapterDetails partial{"", "Prolific", "", 0x067b, std::nullopt};
  EXPECT_EQ(DescribePort("/dev/ttyUSB0", {}), "/dev/ttyUSB0");
  EXPECT_EQ(DescribePort("/dev/ttyUSB0", ftdi),
            "/dev/ttyUSB0\nFT232R USB UART, FTDI, serial A10K3ZT1, USB 0403:6001");
  EXPECT_EQ(DescribePort("/dev/ttyUSB1", partial), "/dev/ttyUSB1\nProlific");
}

}  // namespace
}  // namespace kv::serial
