/*
 * Turns the parsed options into a plan, or into a refusal text with no plan. Each port choice is
 * resolved to a device and compared with the ports before it. Then the paths that no trace may
 * take are gathered, and only after that are the trace paths built and checked against them. The
 * first problem found ends the planning.
 */
#include "run_plan.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "adapter_search.h"
#include "native_paths.h"
#include "session_inputs.h"
#include "trace_file.h"
#include "upgrade_session.h"

namespace kv::app {
namespace {

// Resolves one --port; a refusal text, or empty.
std::string PlanPort(const PortChoice& choice, bool waiting, PortPlan& port) {
  // A number without a device is not refused here: `device` stays empty and portShown says "(no
  // device)".
  if (choice.number != 0) {
    port.ports = serial::PortMap::FromEnvironment();
    port.portNumber = choice.number;
    const auto device = port.ports.DevicePath(choice.number);
    port.label = "port " + std::to_string(choice.number);
    port.portShown = port.label + (device ? " (" + *device + ")" : std::string(" (no device)"));
    port.device = device.value_or("");
    return {};
  }
  // The map has this one device, so portNumber keeps its default of 1, as it does for a serial
  // number below.
  if (!choice.device.empty()) {
    port.ports = serial::PortMap::NamedDevice(choice.device);
    port.label = port.portShown = port.device = choice.device;
    return {};
  }
  port.serialNumber = choice.serialNumber;
  port.label = choice.word;
  const std::vector<std::string> found = serial::DevicesWithSerialNumber(choice.serialNumber);
  if (found.size() > 1) {
    std::string devices;
    for (const std::string& device : found) devices += (devices.empty() ? "" : ", ") + device;
    return "more than one adapter has the serial number " + choice.serialNumber + ": " + devices;
  }
  if (found.empty() && !waiting) {
    return "no adapter with the serial number " + choice.serialNumber +
           " is plugged in (see --list-ports)";
  }
  // Only a waiting run gets here with nothing found; its device stays empty and the label alone is
  // shown.
  port.device = found.empty() ? std::string() : found.front();
  port.ports = serial::PortMap::NamedDevice(port.device);
  port.portShown = port.label + (port.device.empty() ? "" : " (" + port.device + ")");
  return {};
}

// With the error_code overload, a path that cannot be examined counts as no directory instead of
// throwing.
bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(NativePath(path), error);
}

}  // namespace

std::string TraceFileName(const std::string& label) {
  std::string name;
  for (const char c : label) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name += plain ? c : '-';
  }
  // Leading dashes and dots go, so the name is neither hidden nor like an option: "/dev/ttyUSB7"
  // becomes "-dev-ttyUSB7", then "dev-ttyUSB7.trace". A label with nothing else in it becomes
  // "port.trace".
  const auto first = name.find_first_not_of("-.");
  return (first == std::string::npos ? "port" : name.substr(first)) + ".trace";
}

// `options.ports` must hold at least one choice, because the first port's map is read below
// without a check.
PlannedRun PlanRun(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  RunPlan plan;
  plan.identifyOnly = options.action == CommandLineOptions::Action::Identify;
  plan.verify = options.verify;
  plan.waitSeconds = options.waitSeconds;
  plan.json = options.json;
  plan.quiet = options.quiet;
  plan.logPath = options.logPath;
  plan.imageDirectory = ChosenImageDirectory(options.imageDirectory);
  plan.arguments = arguments;
  std::vector<std::string> devices;
  for (const PortChoice& choice : options.ports) {
    PortPlan port;
    if (std::string refusal = PlanPort(choice, options.waitSeconds > 0, port); !refusal.empty()) {
      return {std::nullopt, std::move(refusal)};
    }
    for (const PortPlan& earlier : plan.ports) {
      // Two ports that lead nowhere yet both have an empty device, which must not count as the
      // same one.
      if (!port.device.empty() && earlier.device == port.device) {
        return {std::nullopt,
                earlier.label + " and " + port.label + " lead to the same device " + port.device};
      }
    }
    plan.ports.push_back(std::move(port));
  }
  // No trace may replace an image file or any port's device.
  plan.untouchable = UpgradeSession::Untouchable(plan.imageDirectory, plan.ports.front().ports);
  for (const PortPlan& port : plan.ports) {
    if (!port.device.empty()) plan.untouchable.push_back(port.device);
  }
  if (!options.logPath.empty()) plan.untouchable.push_back(options.logPath);

  if (!options.tracePath.empty()) {
    const bool several = plan.ports.size() > 1;
    if (several && !IsDirectory(options.tracePath)) {
      return {std::nullopt, "with several ports, --trace names a directory that exists, not " +
                                options.tracePath};
    }
    for (PortPlan& port : plan.ports) {
      port.tracePath = several ? PathText(NativePath(options.tracePath) / TraceFileName(port.label))
                               : options.tracePath;
      // The list must be complete before this check, with every port's device in it: one port's
      // trace could otherwise replace the device of a later port.
      const std::string problem = TracePathProblem(port.tracePath, plan.untouchable);
      if (!problem.empty()) {
        return {std::nullopt, "Cannot write the trace file " + port.tracePath + ": " + problem};
      }
    }
  }
  return {std::move(plan), {}};
}

}  // namespace kv::app
