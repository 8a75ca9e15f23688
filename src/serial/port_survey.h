#pragma once
// What the system knows of each port number: its device, whether the device
// can be had, and which adapter it is. For a user telling two adapters apart,
// and for one finding out why a port cannot be used.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "device_inspection.h"
#include "port_map.h"

namespace kv::serial {

struct PortReport {
  enum class Status {
    NoDevice,  // the port map names no device for this number
    Missing,   // the device is not there
    Free,      // it opens, or (in a survey) nothing the system knows of stands in the way
    Held,      // another program holds it
    Denied,    // this user may not open it; `reason` says how to get the right
    Refused,   // it exists but cannot be opened; `reason` says why
    Present,   // (survey) it is there; only opening it would tell more
  };
  int number = 0;
  std::string device;  // empty for NoDevice
  Status status = Status::NoDevice;
  std::string reason;
  AdapterDetails details;
  // What the system tells of the device without opening it (a survey's).
  DeviceInspection inspection;
};

// How opening port `number`'s `device` failed with `error` (an error of the
// serial port, or whatever else stopped the opening). An empty `device` is
// a number that names none.
PortReport ReportOpenFailure(int number, const std::string& device, const std::exception& error);

// Tells what the system knows of each port from 1 to PortMap::kPortCount
// without opening any: opening a device raises its DTR and RTS lines, which
// resets some boards and disturbs the devices of other programs. "Free" then
// means that the device is a terminal this user may open and that no lock of
// another program is known.
std::vector<PortReport> SurveyPorts(const PortMap& ports);

// The details of `device` (a symbolic link such as /dev/serial/by-id/... is
// followed), empty when the system knows nothing of it. Opens no device.
AdapterDetails DetailsOf(const std::string& device);

// The details as one line, e.g. "FT232R USB UART, FTDI, serial A10K3ZT1, USB 0403:6001".
std::string DescribeAdapter(const AdapterDetails& details);

// What tells one port's device from another's: its path, the device a link
// such as /dev/serial/by-id/... leads to, and the adapter's details, one to a
// line.
std::string DescribePort(const std::string& device, const AdapterDetails& details);

}  // namespace kv::serial
