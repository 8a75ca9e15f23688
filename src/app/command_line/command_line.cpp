#include "command_line.h"

#include <cstdio>

#include "check_images.h"
#include "list_ports.h"
#include "port_map.h"
#include "product_texts.h"
#include "run_upgrade.h"

namespace kv::app {

int RunCommandLine(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  using Action = CommandLineOptions::Action;
  switch (options.action) {
    case Action::Help:
      std::fputs(HelpText(serial::PortMap::FromEnvironment()).c_str(), stdout);
      return kExitProgrammed;
    case Action::Version:
      std::printf("kv7143-upgrade %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      return kExitProgrammed;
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

}  // namespace kv::app
