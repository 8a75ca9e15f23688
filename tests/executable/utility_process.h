#pragma once
// The real kv7143-upgrade, started as a script starts it: arguments, a port
// map of pseudo-terminals, its output collected.
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "other_user.h"
#include "program_run.h"

namespace kv::testing {

using UtilityResult = kv::test::ProgramResult;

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
// valid UTF-8 reach it as they are. With `asUser`, that copy of it, as its
// user (root only); the test skips when the copy's Obstacle() says it cannot.
UtilityResult RunUtilityBytes(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const kv::test::CopyForUser* asUser = nullptr,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));

// The port map's environment variable for these devices.
QString PortList(const std::vector<std::string>& ports);

using kv::test::DefaultSignalsInChild;

}  // namespace kv::testing
