/*
 * Finds a working port at start-up and moves between ports later, both by driving one ComPort
 * through SetComNumber and SetOpen and taking an exception as failure. ProbePorts tests every
 * number, then opens the first listed port that works. SwitchPort goes back to the old port when
 * the new one fails.
 */
#include "port_selection.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "port_map.h"
#include "port_reasons.h"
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
        // No report yet: the second pass adds one if it reaches this port and still cannot open
        // it.
        result.listed.push_back(number);
        continue;
      }
      const PortReport report = port.OpenFailureReport(error);
      if (report.status != PortReport::Status::Missing &&
          report.status != PortReport::Status::NoDevice) {
        result.unusable.push_back(report);
      }
    }
  }
  for (std::size_t index = 0; index < result.listed.size(); ++index) {
    port.SetComNumber(result.listed[index]);
    try {
      port.SetOpen(true);
      result.selected = index;
      break;
    } catch (const std::exception& error) {
      // Held by another program: try the next one.
      result.unusable.push_back(port.OpenFailureReport(error));
    }
  }
  // The two passes append in turn, so a refused port 5 can stand before a held port 2 until this
  // sort.
  std::stable_sort(result.unusable.begin(), result.unusable.end(),
                   [](const PortReport& a, const PortReport& b) { return a.number < b.number; });
  return result;
}

PortSwitchResult SwitchPort(ComPort& port, uint16_t newNumber,
                            const std::function<void()>& connected) {
  const uint16_t oldNumber = port.ComNumber();
  if (newNumber == oldNumber) {
    if (!port.IsOpen() || port.ReopenVanishedDevice()) return {PortSwitch::Unchanged, {}};
    return {PortSwitch::Vanished, port.LineDiagnosis()};
  }
  port.SetOpen(false);
  try {
    port.SetComNumber(newNumber);
    port.SetOpen(true);
    // Runs inside the try, so an exception from it also brings the old port back.
    connected();
    return {PortSwitch::Switched, {}};
  } catch (const std::exception& error) {
    const std::string why = WhyUnusable(port.OpenFailureReport(error));
    port.SetOpen(false);  // a port number never changes while a port is open
    port.SetComNumber(oldNumber);
    port.SetOpen(true);
    return {PortSwitch::Restored, why};
  }
}

}  // namespace kv::serial
