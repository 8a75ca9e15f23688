#pragma once
// Which serial port the utility uses: the ports found at start-up, and the
// switch to the port the user picks, falling back to the previous one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com_port.h"
#include "port_survey.h"

namespace kv::serial {

struct ProbeResult {
  // The usable port numbers, ascending: those that open, and those held by
  // another program.
  std::vector<uint16_t> listed;
  // Index in `listed` of the port left open: the first that opens.
  std::optional<std::size_t> selected;
  // Each port whose device is there and could not be used, ascending, with
  // why: refused at the probe, or listed and not opened. A device that is
  // not there is left out, unless it went between the probe and the opening.
  std::vector<PortReport> unusable;
};

// Probes ports 1 to PortMap::kPortCount and leaves the first usable one that
// opens open. Every error of probing is absorbed; only the outcome tells.
ProbeResult ProbePorts(ComPort& port);

enum class PortSwitch {
  Unchanged,  // the new port is the one already open, on its device
  Switched,   // the new port is open and `connected` has run
  Restored,   // the new port failed; the old one is open again
  Vanished,   // the new port is the one already open, its device has vanished
              // and is not back; the port stays as it was
};

struct PortSwitchResult {
  PortSwitch outcome = PortSwitch::Unchanged;
  // Restored, Vanished: why the new port cannot be used, for the user.
  std::string unavailable;
};

// Closes the open port and opens `newNumber`, then runs `connected`. When
// that fails, reopens the previous port; an error of that reopening is not
// handled here, and leaves the port closed with the previous number. Picking
// the open port again opens its device anew if it has vanished and is back.
PortSwitchResult SwitchPort(ComPort& port, uint16_t newNumber,
                            const std::function<void()>& connected);

}  // namespace kv::serial
