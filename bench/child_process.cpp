/*
 * Starts programs with posix_spawn and collects their exit status or output under a time limit.
 * Both ChildProcess and RunForOutput go through Spawn, which sets up environment, descriptors and
 * directory. ChildProcess then polls for the end and remembers the status, while RunForOutput
 * reads a pipe until end of file and reaps the child itself.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// NAME=VALUE strings of the benchmark's environment with `changes` applied.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Inherited entries that are overridden are left out, so no name appears twice and the new
    // value is the one found.
    if (changes.find(name) == changes.end()) merged.push_back(text);
  }
  for (const auto& [name, value] : changes) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers refer into `texts`, which must stay alive and unchanged while they are used. The
// closing null marks the end of the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program; `outputFd` becomes its standard output when not -1.
pid_t Spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment, const std::string& directory,
            bool quiet, int outputFd, int closeFd) {
  // The argument array takes non-const char pointers, hence the copies.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = MergedEnvironment(environment);
  std::vector<char*> argumentPointers = Pointers(arguments);
  std::vector<char*> variablePointers = Pointers(variables);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    // The duplicate on standard output does not inherit close-on-exec, so it survives into the
    // program. `closeFd` is the pipe's reading end, which the child has no use for.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, closeFd);
  } else if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  pid_t pid = -1;
  // The error number is returned, not left in errno.
  const int error = posix_spawnp(&pid, argumentPointers[0], &actions, nullptr,
                                 argumentPointers.data(), variablePointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             std::generic_category().message(error));
  }
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment,
                           const std::string& directory, bool quiet)
    : pid_(Spawn(argv, environment, directory, quiet, -1, -1)) {}

ChildProcess::~ChildProcess() { Terminate(); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // A reaped process id may be given to another process, so once the status is known waitpid is
  // not called again.
  if (status_ || pid_ < 0) return status_;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so a timeout of zero still looks once.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Terminate() {
  // Reaps a child that has already ended, so that no signal goes to its old id.
  if (pid_ < 0 || Wait(std::chrono::milliseconds(0))) return;
  kill(pid_, SIGTERM);
  if (Wait(std::chrono::seconds(2))) return;
  kill(pid_, SIGKILL);
  // Collects the killed child, which would otherwise remain a zombie.
  Wait(std::chrono::seconds(2));
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& environment,
                                        std::chrono::milliseconds timeout) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = -1;
  try {
    pid = Spawn(argv, environment, {}, true, pipeFds[1], pipeFds[0]);
  } catch (const std::runtime_error&) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return std::nullopt;
  }
  // As long as the parent held the writing end open, the read below would never report end of
  // file.
  close(pipeFds[1]);

  std::string output;
  const Clock::time_point deadline = Clock::now() + timeout;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{pipeFds[0], POLLIN, 0};
    // A timeout or an interrupting signal leads back to the top, where the time left is worked out
    // afresh.
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  // Killing comes before the blocking waitpid, which could otherwise wait far past the deadline.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output gathered before a timeout or a failure is dropped.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string list = path;
  std::size_t start = 0;
  // "/usr/bin:/bin" has 13 characters: the entries are 0 to 8 and 9 to 13, then start becomes 14
  // and the loop ends. An empty entry leaves the bare name, looked up in the current directory.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path candidate =
        std::filesystem::path(list.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kv::bench
