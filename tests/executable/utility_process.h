#pragma once
// The real kv7143-upgrade, started as a script starts it: arguments, a port
// map of pseudo-terminals, its output collected.
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::testing {

struct UtilityResult {
  bool finished = false;  // false: it did not end within the limit (and was killed)
  bool crashed = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// What a test changes about how the program is started.
struct UtilityStart {
  // Runs in the child between fork and exec: redirect a stream, set a limit.
  // The child starts with every signal the program handles at its default
  // (and unblocked), whatever the test runner inherited (`nohup`, `&`).
  std::function<void()> inChild;
  // Variables set (or, with an empty value, removed) in its environment.
  std::vector<std::pair<QString, QString>> environment;
};

class UtilityProcess {
 public:
  UtilityProcess(const QStringList& arguments, const std::vector<std::string>& ports,
                 const UtilityStart& start = {});
  ~UtilityProcess();  // kills it if it still runs
  UtilityProcess(const UtilityProcess&) = delete;
  UtilityProcess& operator=(const UtilityProcess&) = delete;

  void Signal(int signal);
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  // Waits for the end at most `limit`, leaving it running when it has not come.
  bool WaitForEnd(std::chrono::milliseconds limit);
  // Waits for the end, at most `limit`; the output so far either way.
  UtilityResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  QProcess process_;
};

// Runs it to the end.
UtilityResult RunUtility(const QStringList& arguments, const std::vector<std::string>& ports = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60),
                         const UtilityStart& start = {});

// Runs it to the end with its arguments and the environment's variables
// ("NAME=value", each replacing one of this process's, "NAME" alone removing
// it) taken byte for byte, as no text conversion would: paths that are not
// valid UTF-8 reach it as they are. With `user`, as that user (root only).
UtilityResult RunUtilityBytes(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              std::optional<unsigned> user = std::nullopt,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));

// The port map's environment variable for these devices.
QString PortList(const std::vector<std::string>& ports);

// In a child between fork and exec: the signals that end or cancel the
// program back at their defaults and unblocked, as a terminal's shell
// starts a command. A runner started with `nohup` or `&` leaves some
// ignored, which the program rightly keeps ignoring.
void DefaultSignalsInChild();

}  // namespace kv::testing
