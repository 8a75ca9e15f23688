/*
 * Makes one attempt at opening and reports it on stdout; a refusal also returns 0, so the caller
 * has to read the text, not the exit code, to tell the outcomes apart.
 */
#include "port_opener.h"

#include <cstdio>

#include "com_port.h"
#include "port_reasons.h"
#include "port_survey.h"

namespace kv::serial::test {

int OpenPortOnce(const std::string& path) {
  ComPort port(PortMap({path}));
  port.SetComNumber(1);
  try {
    port.SetOpen(true);
  } catch (const std::exception& e) {
    const std::string told = kRefusedPrefix + std::string(e.what()) + "\n" +
                             WhyUnusable(ReportOpenFailure(1, path, e)) + "\n";
    std::fputs(told.c_str(), stdout);
    return 0;
  }
  port.SetOpen(false);
  std::fputs(kOpenedLine, stdout);
  return 0;
}

}  // namespace kv::serial::test
