#pragma once
// What a --run or --identify will use, worked out before anything is opened:
// the port and the device it leads to, the image files, the trace. A wrong
// word of the command line stops the command here, with nothing touched.
#include <optional>
#include <string>
#include <vector>

#include "command_line_options.h"
#include "port_map.h"

namespace kv::app {

struct RunPlan {
  bool identifyOnly = false;
  // The port: a number of the map, or (a device named by the user) the one
  // entry of a map of its own.
  serial::PortMap ports{std::vector<std::string>{}};
  int portNumber = 1;
  std::string portShown;  // "port 3 (/dev/ttyUSB2)", or the device as named
  std::string device;     // where the port leads; empty: nowhere
  std::string imageDirectory;
  // Empty: no trace. Otherwise a path that may take it (see trace_file.h),
  // and what it must never be.
  std::string tracePath;
  std::vector<std::string> untouchable;
  // The command's words, for the trace's header.
  std::vector<std::string> arguments;
};

struct PlannedRun {
  std::optional<RunPlan> plan;
  std::string refusal;  // without a plan: why, for an "error:" line (a usage error)
};

PlannedRun PlanRun(const CommandLineOptions& options, const std::vector<std::string>& arguments);

}  // namespace kv::app
