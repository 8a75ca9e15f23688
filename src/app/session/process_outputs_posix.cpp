#include "process_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace kv::app {

void GuardProcessOutputs() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    // The lowest free number is the stream's own; anything else is let go.
    if (held >= 0 && held != stream) ::close(held);
  }
}

}  // namespace kv::app
