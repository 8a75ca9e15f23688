#include "port_reasons.h"

#include "port_map.h"

namespace kv::serial {

std::string WhyUnusable(const PortReport& report) {
  const std::string port = "Port " + std::to_string(report.number) + ": ";
  using Status = PortReport::Status;
  switch (report.status) {
    case Status::Free:
      break;
    case Status::NoDevice:
      return port + "no device is set for it.";
    case Status::Missing:
      return port + report.device +
             " is not there (is the adapter unplugged?). Plug it in and try again.";
    case Status::Held:
      return port + report.device +
             " is held by another program. Close it there, or pick another port.";
    case Status::Denied:
    case Status::Refused:
      // The opening's own message names the device, the system's reason and,
      // for a user without the right, how to get it.
      return port + report.reason;
  }
  return {};
}

std::string NoPortsDetail(const std::vector<PortReport>& unusable) {
  if (unusable.empty()) {
    return "No device of ports 1 to " + std::to_string(PortMap::kPortCount) +
           " is there. Is the adapter plugged in?";
  }
  std::string detail;
  for (const PortReport& report : unusable) {
    if (!detail.empty()) detail += '\n';
    detail += WhyUnusable(report);
  }
  return detail;
}

}  // namespace kv::serial
