#pragma once
// What a user is told about ports that cannot be used: under the messages
// "No serial ports are available." and "The selected serial port is not
// available.", under the no-connection message when the device has gone, and
// in the list of ports.
#include <string>
#include <vector>

#include "device_inspection.h"
#include "port_survey.h"

namespace kv::serial {

// One line: the port, its device, why it cannot be used and what to do, e.g.
// "Port 2: /dev/ttyUSB1 is held by another program. Close it there, or pick
// another port." Empty for a port that opens. A report numbered 0 is of a
// device the user named by its path, and says no port number.
std::string WhyUnusable(const PortReport& report);

// Why the device at `path`, which is there, cannot serve as the instrument's
// port, as far as `seen` (its node) tells without opening it: no serial
// device at all ("not a serial device: a regular file"), the alias of a
// controlling terminal this program lacks, a path too long for the lock file
// that keeps other programs out. Empty when nothing stands in the way. The
// list of ports and an opening refused say it in these same words.
std::string UnusableNode(const std::string& path, const DeviceInspection& seen);

// The lines of WhyUnusable for each port of `unusable`; when there is none,
// that no device of any port is there.
std::string NoPortsDetail(const std::vector<PortReport>& unusable);

// Why this user may not open a device and what would give the right, as far
// as the system tells: the group to join, a new login, or that only root (or
// the owner) may open it and an administrator must hand it over.
std::string AccessAdvice(const AccessCheck& access);

// A holder for the user: "picocom (process 1234; lock file /run/lock/LCK..ttyUSB0)".
std::string DescribeHolder(const DeviceHolder& holder);

// Permission bits as their four octal digits: "0660".
std::string ModeText(unsigned mode);

// What kind of node a path is, for the user: "a regular file", ...
std::string NodeName(DeviceInspection::Node node);

}  // namespace kv::serial
