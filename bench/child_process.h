#pragma once
// Programs the benchmark starts (objcopy, the utility, Xvfb, xdotool). Each is
// ended by its own process id, never by name.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::bench {

class ChildProcess {
 public:
  // Starts argv[0], looked up on PATH, with the benchmark's environment plus
  // `environment` (which wins), in `directory` when it is not empty, with its
  // standard input from /dev/null and its standard output and error kept when
  // `quiet` is false. Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment = {},
               const std::string& directory = {}, bool quiet = true);
  ~ChildProcess();  // Terminate()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Exit status once it has ended, nullopt while it runs. Waits at most
  // `timeout` for the end.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, and SIGKILL if it has not ended after two seconds.
  void Terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end and returns its standard output; nullopt when it
// could not be started, failed, or ran longer than `timeout` (then it is
// killed).
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& environment,
                                        std::chrono::milliseconds timeout);

// True when `program` names an executable on PATH.
bool OnPath(const std::string& program);

}  // namespace kv::bench
