#include "list_ports.h"

#include <cstdio>
#include <string>

#include "command_line_options.h"
#include "port_map.h"
#include "port_reasons.h"
#include "port_survey.h"

namespace kv::app {

int ListPorts() {
  for (const serial::PortReport& report : serial::SurveyPorts(serial::PortMap::FromEnvironment())) {
    using Status = serial::PortReport::Status;
    std::string state;
    switch (report.status) {
      case Status::NoDevice:
        state = "no device";
        break;
      case Status::Missing:
        state = "not present";
        break;
      case Status::Free:
        state = "free";
        break;
      case Status::Held:
        state = "held by another program";
        break;
      case Status::Denied:
      case Status::Refused:
        state = "cannot be opened: " + report.reason;
        break;
    }
    std::printf("%d  %-28s %s\n", report.number,
                report.device.empty() ? "-" : report.device.c_str(), state.c_str());
    const std::string adapter = serial::DescribeAdapter(report.details);
    if (!adapter.empty()) std::printf("   %s\n", adapter.c_str());
  }
  return kExitProgrammed;
}

}  // namespace kv::app
