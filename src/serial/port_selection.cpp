#include "port_selection.h"

#include <exception>
#include <string_view>

#include "port_map.h"
#include "serial_errors.h"

namespace kv::serial {

ProbeResult ProbePorts(ComPort& port) {
  ProbeResult result;
  for (uint16_t number = 1; number <= PortMap::kPortCount; ++number) {
    port.SetComNumber(number);
    try {
      port.SetOpen(true);
      port.SetOpen(false);
      result.listed.push_back(number);
    } catch (const std::exception& error) {
      // Exists, but another program holds it.
      if (std::string_view(error.what()).find(kHeldMarker) != std::string_view::npos) {
        result.listed.push_back(number);
      }
    }
  }
  for (std::size_t index = 0; index < result.listed.size(); ++index) {
    port.SetComNumber(result.listed[index]);
    try {
      port.SetOpen(true);
      result.selected = index;
      break;
    } catch (const std::exception&) {
      // Held by another program: try the next one.
    }
  }
  return result;
}

PortSwitch SwitchPort(ComPort& port, uint16_t newNumber, const std::function<void()>& connected) {
  const uint16_t oldNumber = port.ComNumber();
  if (newNumber == oldNumber) return PortSwitch::Unchanged;
  port.SetOpen(false);
  try {
    port.SetComNumber(newNumber);
    port.SetOpen(true);
    connected();
    return PortSwitch::Switched;
  } catch (const std::exception&) {
    port.SetOpen(false);  // a port number never changes while a port is open
    port.SetComNumber(oldNumber);
    port.SetOpen(true);
    return PortSwitch::Restored;
  }
}

}  // namespace kv::serial
