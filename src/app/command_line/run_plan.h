#pragma once
// What a --run or --identify will use, worked out before anything is opened:
// for each instrument its port and the device it leads to and its trace; the
// image files; the outputs. A wrong word of the command line stops the
// command here, with nothing touched.
#include <optional>
#include <string>
#include <vector>

#include "command_line_options.h"
#include "port_map.h"

namespace kv::app {

// One instrument's port.
struct PortPlan {
  // The port: a number of the map, or (a device named by the user, or found
  // by its adapter's serial number) the one entry of a map of its own.
  serial::PortMap ports{std::vector<std::string>{}};
  int portNumber = 1;
  std::string label;      // "port 3", "/dev/ttyUSB7", "serial:FT5XK2AB": what lines start with
  std::string portShown;  // "port 3 (/dev/ttyUSB2)", or the device as named
  std::string device;     // where the port leads; empty: nowhere (yet)
  // An adapter asked for by its serial number; with --wait it may be
  // found only once it is plugged in.
  std::string serialNumber;
  // Empty: no trace. Otherwise a path that may take it (see trace_file.h).
  std::string tracePath;
};

struct RunPlan {
  bool identifyOnly = false;
  bool verify = false;
  int waitSeconds = 0;
  bool json = false;
  bool quiet = false;
  std::vector<PortPlan> ports;
  std::string imageDirectory;
  // What no trace may be (image files, devices).
  std::vector<std::string> untouchable;
  std::string logPath;
  // The command's words, for the trace's header.
  std::vector<std::string> arguments;
};

struct PlannedRun {
  std::optional<RunPlan> plan;
  std::string refusal;  // without a plan: why, for an "error:" line (a usage error)
};

PlannedRun PlanRun(const CommandLineOptions& options, const std::vector<std::string>& arguments);

// Where each port's trace goes when --trace names a directory for several
// ports: a file named after the port's label there.
std::string TraceFileName(const std::string& label);

}  // namespace kv::app
