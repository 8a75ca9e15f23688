#include "utility_process.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kv::testing {

QString PortList(const std::vector<std::string>& ports) {
  QStringList list;
  for (const auto& port : ports) list << QString::fromStdString(port);
  return list.join(':');
}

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

UtilityProcess::UtilityProcess(const QStringList& arguments, const std::vector<std::string>& ports,
                               const UtilityStart& start) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No real device may be probed: an empty map names none.
  environment.insert("KV7143_SERIAL_PORTS", PortList(ports));
  for (const auto& [name, value] : start.environment) {
    if (value.isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, value);
    }
  }
  process_.setProcessEnvironment(environment);
  process_.setChildProcessModifier([inChild = start.inChild] {
    DefaultSignalsInChild();
    if (inChild) inChild();
  });
  process_.start(KV_UPGRADE_EXE, arguments);
  process_.waitForStarted(20000);
}

UtilityProcess::~UtilityProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(20000);
  }
}

void UtilityProcess::Signal(int signal) {
  ::kill(static_cast<pid_t>(process_.processId()), signal);
}

bool UtilityProcess::WaitForEnd(std::chrono::milliseconds limit) {
  return process_.state() == QProcess::NotRunning ||
         process_.waitForFinished(static_cast<int>(limit.count()));
}

UtilityResult UtilityProcess::Finish(std::chrono::milliseconds limit) {
  UtilityResult result;
  result.finished = WaitForEnd(limit);
  if (!result.finished) {
    process_.kill();
    process_.waitForFinished(20000);
  }
  result.crashed = process_.exitStatus() == QProcess::CrashExit;
  result.exitCode = process_.exitCode();
  result.out = process_.readAllStandardOutput().toStdString();
  result.err = process_.readAllStandardError().toStdString();
  return result;
}

UtilityResult RunUtility(const QStringList& arguments, const std::vector<std::string>& ports,
                         std::chrono::milliseconds limit, const UtilityStart& start) {
  return UtilityProcess(arguments, ports, start).Finish(limit);
}

namespace {

// The environment with `changes` applied.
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

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

UtilityResult RunUtilityBytes(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              std::optional<unsigned> user, std::chrono::milliseconds limit) {
  std::vector<std::string> words = {KV_UPGRADE_EXE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = ChangedEnvironment(environment);
  const std::vector<char*> argv = Pointers(words);
  const std::vector<char*> envp = Pointers(variables);
  int out[2];
  int err[2];
  UtilityResult result;
  if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    DefaultSignalsInChild();
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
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
        streams[i].fd = -1;
        --open;
      }
    }
  }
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
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

}  // namespace kv::testing
