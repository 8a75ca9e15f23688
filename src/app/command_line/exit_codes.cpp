#include "exit_codes.h"

namespace kv::app {

std::string ExitCodesHelp() {
  std::string text =
      "Exit codes (--run; --identify uses 0 when an upgrade is due, 3, 4, 5 and 8;\n"
      "--check uses 0 and 6):\n";
  for (const ExitCodeMeaning& code : kExitCodes) {
    text += "  " + std::to_string(code.code) + "  " + code.brief + "\n";
  }
  return text;
}

}  // namespace kv::app
