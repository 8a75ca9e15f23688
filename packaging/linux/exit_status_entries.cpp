// Prints, from the program's tables of exit codes, what kv7143-upgrade's
// manual page says of them (CMakeLists.txt here): the entries of its EXIT
// STATUS, or with --severity their order of severity.
#include <cstdio>
#include <cstring>

#include "exit_codes.h"

int main(int argc, char** argv) {
  const bool severity = argc > 1 && std::strcmp(argv[1], "--severity") == 0;
  std::fputs((severity ? kv::app::SeverityOrder() : kv::app::ExitStatusRoff()).c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
