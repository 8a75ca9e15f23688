// Prints the entries of kv7143-upgrade's EXIT STATUS, made from the program's
// table of exit codes, for its manual page (CMakeLists.txt here).
#include <cstdio>

#include "exit_codes.h"

int main() {
  std::fputs(kv::app::ExitStatusRoff().c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
