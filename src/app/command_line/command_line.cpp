#include "command_line.h"

#include <cstddef>
#include <cstdio>

#include "check_images.h"
#include "console_writer.h"
#include "list_ports.h"
#include "port_map.h"
#include "product_texts.h"
#include "run_upgrade.h"

namespace kv::app {
namespace {

constexpr std::size_t kResultBuffer = std::size_t{1} << 20;

int RunAction(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  using Action = CommandLineOptions::Action;
  switch (options.action) {
    case Action::Help:
      std::fputs(HelpText(serial::PortMap::FromEnvironment()).c_str(), stdout);
      return kExitOk;
    case Action::Version:
      std::printf("kv7143-upgrade %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      return kExitOk;
    case Action::ListPorts:
      return ListPorts(options);
    case Action::Check:
      return CheckImages(options);
    case Action::Run:
    case Action::Identify:
      return RunUpgrade(options, arguments);
    case Action::Window:
      break;
  }
  return kExitInternalError;
}

// What became of stdout decides with the rest. The output of --check,
// --list-ports, --help and --version is their result: when it did not all
// arrive, that is a failure of its own. A run's output only tells of the
// run, which goes on without it: its exit code stays the run's, and a reader
// that went away is no news (the console writer has warned of anything else
// while the run went on).
int WithOutputEnded(int exitCode, CommandLineOptions::Action action) {
  const OutputEnd end = CloseOutput(stdout);
  if (!end.Lost()) return exitCode;
  const bool run =
      action == CommandLineOptions::Action::Run || action == CommandLineOptions::Action::Identify;
  if (run) {
    if (end.failedNow && !end.readerGone) {
      std::fprintf(stderr, "warning: %s\n", CannotWriteStdout(end.error).c_str());
    }
    return exitCode;
  }
  std::fprintf(stderr, "error: %s\n", CannotWriteStdout(end.error).c_str());
  return kExitInternalError;
}

}  // namespace

int RunCommandLine(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  using Action = CommandLineOptions::Action;
  if (options.action != Action::Run && options.action != Action::Identify) {
    // A result of a few kilobytes goes out whole when the command ends,
    // where a failure is seen together with the system's reason.
    // (Given, not merely sized: a library may keep to its own size otherwise.
    // Never freed, so that it outlives any stream flushed at exit.)
    static char buffer[kResultBuffer];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
  return WithOutputEnded(RunAction(options, arguments), options.action);
}

}  // namespace kv::app
