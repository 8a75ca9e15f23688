#pragma once
// What the system knows of each port number: its device, whether the device
// can be had, and which adapter it is. For a user telling two adapters apart,
// and for one finding out why a port cannot be used.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "port_map.h"

namespace kv::serial {

// What the system tells of a device; any of it may be missing.
struct AdapterDetails {
  std::string description;
  std::string manufacturer;
  std::string serialNumber;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

struct PortReport {
  enum class Status {
    NoDevice,  // the port map names no device for this number
    Missing,   // the device is not there
    Free,      // it opens
    Held,      // another program holds it
    Denied,    // this user may not open it; `reason` says how to get the right
    Refused,   // it exists but cannot be opened; `reason` says why
  };
  int number = 0;
  std::string device;  // empty for NoDevice
  Status status = Status::NoDevice;
  std::string reason;
  AdapterDetails details;
};

// How opening port `number`'s `device` failed with `error` (an error of the
// serial port, or whatever else stopped the opening).
PortReport ReportOpenFailure(int number, const std::string& device, const std::exception& error);

// Opens and closes each port from 1 to PortMap::kPortCount once, with the
// link's settings, and leaves none open. A device that another opening in
// this program holds is reported held.
std::vector<PortReport> SurveyPorts(const PortMap& ports);

// The details of `device` (a symbolic link such as /dev/serial/by-id/... is
// followed), empty when the system knows nothing of it.
AdapterDetails DetailsOf(const std::string& device);

// The details as one line, e.g. "FT232R USB UART, FTDI, serial A10K3ZT1, USB 0403:6001".
std::string DescribeAdapter(const AdapterDetails& details);

// What tells one port's device from another's: its path, the device a link
// such as /dev/serial/by-id/... leads to, and the adapter's details, one to a
// line.
std::string DescribePort(const std::string& device, const AdapterDetails& details);

}  // namespace kv::serial
