// What the user reads about a port that cannot be used or a line that stays
// silent: from the system's answer to the line under the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "com_port.h"
#include "handshake_diagnosis.h"
#include "line_device.h"
#include "port_map.h"
#include "port_opening.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The line a user reads for port 3 when asking for `path` failed as `check`
// says.
std::string ReasonFor(const AccessCheck& check, const std::string& path) {
  try {
    // A denied check makes RequireAccess throw; the exception then goes through ReportOpenFailure
    // and WhyUnusable, so the tests see the user's finished line and not an intermediate report.
    RequireAccess(path, check);
  } catch (const std::exception& failure) {
    return WhyUnusable(ReportOpenFailure(3, path, failure));
  }
  // Reached only if RequireAccess did not throw, as for the default AccessCheck{} in the table
  // below; the word is this helper's own.
  return "usable";
}

// A device this user may not open, owned as given.
AccessCheck Owned(const char* owner, const char* group, unsigned mode, bool nextLogin = false) {
  // Starting from the EACCES result keeps this a refusal; the ownership fields set below only
  // change what the user is told about it.
  AccessCheck check = AccessCheckFor(EACCES);
  check.owner = owner;
  check.group = group;
  check.mode = mode;
  // The root flags are fields of their own beside the names, so they are derived here to keep a
  // hand-built check from contradicting itself.
  check.ownedByRoot = std::string(owner) == "root";
  check.groupIsRoot = std::string(group) == "root";
  // Read (040) and write (020) must both be granted to the group: 0660 & 060 is 060, which passes,
  // while 0620 & 060 is 020, which does not, so joining that group would not help.
  check.groupMayUse = (mode & 060) == 060;
  check.inGroupFromNextLogin = nextLogin;
  return check;
}

// Each row pairs a check with fragments that must all appear in the line and fragments that must
// not. The second list matters most where wrong advice would do harm, such as telling a user to
// join the group root.
TEST(PortReasons, TheSystemsRefusalBecomesWhatTheUserCanDoAboutIt) {
  struct Case {
    const char* name;
    AccessCheck check;
    std::vector<std::string> says;
    std::vector<std::string> never = {};
  };
  // $USER is literal text in C++; it has to reach the user unexpanded so that their own shell
  // fills in the name.
  const std::string joinDialout = "sudo adduser $USER dialout";
  const std::string newLogin = "log out and in again";
  const std::string administrator = "Ask an administrator to give it to the group dialout";
  const std::vector<std::string> notHeld = {"held", "another program"};
  const Case cases[] = {
      {"owner unknown",
       AccessCheckFor(EACCES),
       {"Port 3: Cannot open the serial device /dev/ttyUSB2: ", joinDialout, newLogin}},
      {"EPERM", AccessCheckFor(EPERM), {joinDialout, newLogin}},
      // The group that owns the device, where the system names it.
      {"group uucp",
       Owned("root", "uucp", 0660),
       {"join the group uucp", "sudo adduser $USER uucp", newLogin}},
      {"joined, not yet in this login",
       Owned("root", "dialout", 0660, true),
       {"is in the group dialout", newLogin},
       {"adduser"}},
      // Joining the group root is never the advice.
      {"root:root 0600",
       Owned("root", "root", 0600),
       {"Only root may open it (owner root, group root, mode 0600).", administrator},
       {"join the group root", "adduser"}},
      {"root:root 0660",
       Owned("root", "root", 0660),
       {"Only root and members of the group root may open it", administrator},
       {"join the group root", "adduser"}},
      {"group without read and write",
       Owned("root", "dialout", 0620),
       {"Only root may open it", "mode 0620"},
       {"adduser"}},
      {"another user's terminal",
       Owned("alice", "tty", 0620),
       {"Only its owner alice may open it"},
       {"adduser"}},
      {"missing",
       AccessCheckFor(ENOENT),
       {"Port 3: /dev/ttyUSB2 is not there (is the adapter unplugged?)"}},
      {"ENODEV", AccessCheckFor(ENODEV), {"is not there"}},
      // What makes every opening fail is said as the system says it, and
      // never as a device another program holds.
      {"path too long",
       AccessCheckFor(ENAMETOOLONG),
       {"Cannot open the serial device /dev/ttyUSB2: File name too long."},
       notHeld},
      {"loop of links", AccessCheckFor(ELOOP), {"Too many levels of symbolic links"}, notHeld},
      {"EIO", AccessCheckFor(EIO), {"Input/output error"}, notHeld},
      {"usable", AccessCheck{}, {"usable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is the same for every row, so the rows that spell out /dev/ttyUSB2 depend on this
    // argument.
    const std::string reason = ReasonFor(c.check, "/dev/ttyUSB2");
    for (const std::string& part : c.says) EXPECT_THAT(reason, HasSubstr(part));
    for (const std::string& part : c.never) EXPECT_THAT(reason, Not(HasSubstr(part)));
  }
  // Only a port held by another program may read as one.
  EXPECT_THAT(ReasonFor(AccessCheckFor(EACCES), "/dev/ie_Open0"), Not(HasSubstr("ie_Open")));
}

TEST(PortReasons, APortWithoutADeviceSaysHowNumbersLeadToDevices) {
  // As a run, a Start or a re-plug meet it: the port map names no device.
  for (const std::string& reason : {WhyUnusable(ReportOpenFailure(2, "", EBadId())),
                                    WhyUnusable(ReportOpenFailure(2, "", EOpenFailed("x")))}) {
    EXPECT_THAT(reason, HasSubstr("Port 2: no device is set for it. "));
    EXPECT_THAT(reason, HasSubstr(PortMap::Numbering()));
    // An empty path pasted into a sentence would leave two spaces side by side; this catches it
    // for both exception types.
    EXPECT_THAT(reason, Not(HasSubstr("  ")));
  }
  EXPECT_THAT(PortMap::Numbering(), HasSubstr("KV7143_SERIAL_PORTS"));
  EXPECT_THAT(PortMap::Numbering(), HasSubstr("ports 1 to 4 are /dev/ttyUSB0 to /dev/ttyUSB3"));
}

// Both maps lead number 1 to the same path; they differ only in how the device was given, and that
// alone decides whether "Port 1: " stands in front.
TEST(PortReasons, ADeviceNamedByItsPathIsCalledByNoPortNumber) {
  ComPort named(PortMap::NamedDevice("/dev/ttyUSB2"));
  ComPort numbered(PortMap({"/dev/ttyUSB2"}));
  named.SetComNumber(1);
  numbered.SetComNumber(1);
  const std::string missing =
      "/dev/ttyUSB2 is not there (is the adapter unplugged?). Plug it in and try again.";
  // Neither port is opened: the exception is handed in directly. EBadId reads as a missing device
  // here because the map has a path; with the empty path of the test above it reads as no device
  // set.
  EXPECT_EQ(WhyUnusable(named.OpenFailureReport(EBadId())), missing);
  EXPECT_EQ(WhyUnusable(numbered.OpenFailureReport(EBadId())), "Port 1: " + missing);
  // The text of an EOpenFailed comes through whole, with nothing added for a device named by its
  // path.
  EXPECT_EQ(WhyUnusable(named.OpenFailureReport(EOpenFailed("Cannot open it."))),
            "Cannot open it.");
}

TEST(PortReasons, AHolderIsNamedAsTheSystemTellsOfIt) {
  struct Case {
    DeviceHolder holder;
    const char* says;
  };
  const Case cases[] = {
      {{1234, "picocom", "/run/lock/LCK..ttyUSB1"},
       "picocom (process 1234; lock file /run/lock/LCK..ttyUSB1)"},
      {{99, "cat", "flock"}, "cat (process 99; a lock on the device)"},
      {{0, "", "flock"}, "another program (a lock on the device)"},
  };
  // A lock given as a path is shown as a lock file, while "flock" becomes a lock on the device.
  // Process number 0 with an empty name turns into "another program", with no number shown.
  for (const Case& c : cases) EXPECT_EQ(DescribeHolder(c.holder), c.says);
}

TEST(PortReasons, TheNoPortsBoxNamesEachDeviceThatCouldNotBeUsedOrThatNoneIsThere) {
  EXPECT_EQ(NoPortsDetail({}), "No device of ports 1 to 8 is there. Is the adapter plugged in?");
  // The Held status picks the wording, so kAlreadyOpenText does not show up in the expected line;
  // the Refused report below has its own text passed on after the port number.
  PortReport held{2, "/dev/ttyUSB1", PortReport::Status::Held, kAlreadyOpenText, {}, {}};
  PortReport refused{5,
                     "/dev/ttyACM0",
                     PortReport::Status::Refused,
                     "Cannot open the serial device /dev/ttyACM0: Input/output error.",
                     {},
                     {}};
  // Reports are joined by a line break in the order given, with none after the last.
  EXPECT_EQ(NoPortsDetail({held, refused}),
            "Port 2: /dev/ttyUSB1 is held by another program. Close it there, or pick another "
            "port.\n"
            "Port 5: Cannot open the serial device /dev/ttyACM0: Input/output error.");
}

// An empty cts means the state of the line is not known. Silence is right only with nothing queued
// and CTS not known to be off; CTS off speaks even at 0 bytes, and the count decides between "1
// byte was" and "2 bytes were".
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
    // The outer test asks whether CTS is known, the inner one for its value: {2, false} traces as
    // "2 CTS off", {2, nullopt} as just "2".
    SCOPED_TRACE(std::to_string(c.queued) + (c.cts ? (*c.cts ? " CTS on" : " CTS off") : ""));
    const std::string text = DiagnoseHandshake(c.queued, c.cts);
    // With an empty list the loop below checks nothing, so silence needs this exact comparison.
    if (c.says.empty()) {
      EXPECT_EQ(text, "");
    }
    for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(part));
  }
}

TEST(PortDescription, TellsTwoAdaptersApart) {
  AdapterDetails ftdi{"FT232R USB UART", "FTDI", "A10K3ZT1", 0x0403, 0x6001};
  // Has a vendor number but no product number, and blanks for description and serial: the USB part
  // is dropped whole and the blanks leave no stray commas.
  AdapterDetails partial{"", "Prolific", "", 0x067b, std::nullopt};
  EXPECT_EQ(DescribePort("/dev/ttyUSB0", {}), "/dev/ttyUSB0");
  // The numbers are written in hexadecimal and padded to four digits, so 0x0403 appears as 0403.
  EXPECT_EQ(DescribePort("/dev/ttyUSB0", ftdi),
            "/dev/ttyUSB0\nFT232R USB UART, FTDI, serial A10K3ZT1, USB 0403:6001");
  EXPECT_EQ(DescribePort("/dev/ttyUSB1", partial), "/dev/ttyUSB1\nProlific");
}

}  // namespace
}  // namespace kv::serial
