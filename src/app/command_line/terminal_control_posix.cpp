#include <cstdlib>
#include <cstring>

#include "terminal_control.h"

namespace kv::app {

// Every terminal of these systems does, but one that says it is dumb.
bool TerminalMovesCursor(std::FILE*) {
  const char* const type = std::getenv("TERM");
  return type == nullptr || std::strcmp(type, "dumb") != 0;
}

}  // namespace kv::app
