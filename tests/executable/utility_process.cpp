/*
 * Starts the program as a child process with a chosen port map, environment and signal state, then
 * gathers its exit and output. The constructor launches it, Finish waits and collects, and the
 * destructor kills what still runs; RunUtility does all three in one expression. RunUtilityBytes
 * goes through RunProgram instead, with an argv of plain byte strings.
 */
#include "utility_process.h"

#include <signal.h>

namespace kv::testing {

QString PortList(const std::vector<std::string>& ports) {
  QStringList list;
  for (const auto& port : ports) list << QString::fromStdString(port);
  return list.join(':');
}

UtilityProcess::UtilityProcess(const QStringList& arguments, const std::vector<std::string>& ports,
                               const UtilityStart& start) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No real device may be probed: an empty map names none.
  environment.insert("KV7143_SERIAL_PORTS", PortList(ports));
  // Applied after the port map, so an entry named KV7143_SERIAL_PORTS here overrides `ports`.
  for (const auto& [name, value] : start.environment) {
    if (value.isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, value);
    }
  }
  process_.setProcessEnvironment(environment);
  // Must be set before start(). The defaults come first, so that a signal `inChild` then ignores
  // is still ignored when the program begins.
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
  // waitForFinished returns false for a process that has already ended, so the state is looked at
  // first.
  return process_.state() == QProcess::NotRunning ||
         process_.waitForFinished(static_cast<int>(limit.count()));
}

UtilityResult UtilityProcess::Finish(std::chrono::milliseconds limit) {
  UtilityResult result;
  result.finished = WaitForEnd(limit);
  if (!result.finished) {
    // The kill makes `crashed` true as well, so `finished` tells a run that hit the limit from a
    // real crash; output written before the kill is still read below.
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

UtilityResult RunUtilityBytes(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const kv::test::CopyForUser* asUser,
                              std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {asUser ? asUser->Path() : std::string(KV_UPGRADE_EXE)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return kv::test::RunProgram(argv, kv::test::ChangedEnvironment(environment),
                              asUser ? &asUser->User() : nullptr,
                              asUser ? asUser->Directory() : std::string(), limit);
}

}  // namespace kv::testing
