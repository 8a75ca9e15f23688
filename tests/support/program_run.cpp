/*
 * Runs a program as a child process and collects its output and the way it ended. RunProgram
 * prepares the argument and environment arrays, forks, and reads two pipes until both close or the
 * time limit passes; then it reaps the child, killing it first if it is still running. Between
 * fork and exec the child resets its signals, connects the pipes, enters the directory and changes
 * user, in that order. A failure in the last two steps or in exec reaches the caller as text on
 * the error stream and exit code 127.
 */
#include "program_run.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kv::test {
namespace {

// The pointers lead into `words`, which must outlive them unchanged; exec needs the null at the
// end.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: says why it cannot go on, with a text
// that needs no memory or locale, and ends as a shell ends a command it
// cannot start.
[[noreturn]] void Refuse(const char* what) {
  const char* reason = ::strerrordesc_np(errno);
  for (const char* part : {"cannot ", what, ": ", reason, "\n"}) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, part, std::strlen(part));
  }
  ::_exit(127);
}

}  // namespace

// "NAME=value" replaces or adds a variable, while a bare "NAME" removes it: {"LANG=C", "LOCPATH"}
// sets LANG and drops LOCPATH.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** variable = environ; *variable; ++variable) {
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || name(change) == name(*variable);
    if (!replaced) result.emplace_back(*variable);
  }
  for (const auto& change : changes) {
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// Ignored signals and the blocked mask survive exec, so the program would otherwise inherit them
// from the test.
void DefaultSignalsInChild() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal :
       {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ}) {
    ::signal(signal, SIG_DFL);
    sigaddset(&handled, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const OtherUser* user,
                         const std::string& directory, std::chrono::milliseconds limit) {
  // Copied because exec takes pointers to non-const text, and before the fork so that the child
  // need not allocate for it.
  std::vector<std::string> words = argv;
  std::vector<std::string> variables = environment;
  const std::vector<char*> args = Pointers(words);
  const std::vector<char*> envp = Pointers(variables);
  int out[2];
  int err[2];
  ProgramResult result;
  if (::pipe(out) != 0) return result;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return result;
  }
  if (pid == 0) {
    DefaultSignalsInChild();
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) Refuse("enter the directory");
    // The user ID goes last: once it is no longer root's, the process may not change its groups.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                 ::setuid(user->uid) != 0)) {
      Refuse("become the other user");
    }
    ::execvpe(args[0], args.data(), envp.data());
    // Reached only when exec failed.
    Refuse(args[0]);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  // Both pipes are watched together, since a child blocked on one full pipe would never close the
  // other. The short poll lets the deadline be checked while the child is silent.
  for (int open = 2; open > 0 && std::chrono::steady_clock::now() < deadline;) {
    if (::poll(streams, 2, 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(streams[i].fd);
        // Poll skips negative descriptors, so a finished stream no longer wakes the loop.
        streams[i].fd = -1;
        --open;
      }
    }
  }
  // Streams are still open here only if the loop ended early.
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  int status = 0;
  // Its output closed; its end follows.
  while (!(result.finished = ::waitpid(pid, &status, WNOHANG) == pid) &&
         std::chrono::steady_clock::now() < deadline) {
    ::poll(nullptr, 0, 10);
  }
  if (!result.finished) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    result.crashed = WIFSIGNALED(status);
    // A child ended by a signal has no exit code, hence -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

}  // namespace kv::test
