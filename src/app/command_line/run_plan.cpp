#include "run_plan.h"

#include <utility>

#include "session_inputs.h"
#include "trace_file.h"
#include "upgrade_session.h"

namespace kv::app {

PlannedRun PlanRun(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  RunPlan plan;
  plan.identifyOnly = options.action == CommandLineOptions::Action::Identify;
  if (!options.portDevice.empty()) {
    plan.ports = serial::PortMap::NamedDevice(options.portDevice);
    plan.portShown = options.portDevice;
  } else {
    plan.ports = serial::PortMap::FromEnvironment();
    plan.portNumber = options.port;
    const auto device = plan.ports.DevicePath(options.port);
    plan.portShown = "port " + std::to_string(options.port) +
                     (device ? " (" + *device + ")" : std::string(" (no device)"));
  }
  plan.device = plan.ports.DevicePath(plan.portNumber).value_or("");
  plan.imageDirectory = ChosenImageDirectory(options.imageDirectory);
  plan.untouchable = UpgradeSession::Untouchable(plan.imageDirectory, plan.ports);
  plan.arguments = arguments;
  if (!options.tracePath.empty()) {
    const std::string problem = TracePathProblem(options.tracePath, plan.untouchable);
    if (!problem.empty()) {
      return {std::nullopt, "Cannot write the trace file " + options.tracePath + ": " + problem};
    }
    plan.tracePath = options.tracePath;
  }
  return {std::move(plan), {}};
}

}  // namespace kv::app
