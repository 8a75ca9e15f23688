#pragma once
// What a user is told about ports that cannot be used: under the messages
// "No serial ports are available." and "The selected serial port is not
// available.", and under the no-connection message when the device has gone.
#include <string>
#include <vector>

#include "port_survey.h"

namespace kv::serial {

// One line: the port, its device, why it cannot be used and what to do, e.g.
// "Port 2: /dev/ttyUSB1 is held by another program. Close it there, or pick
// another port." Empty for a port that opens.
std::string WhyUnusable(const PortReport& report);

// The lines of WhyUnusable for each port of `unusable`; when there is none,
// that no device of any port is there.
std::string NoPortsDetail(const std::vector<PortReport>& unusable);

}  // namespace kv::serial
