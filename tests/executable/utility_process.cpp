#include "utility_process.h"

#include <signal.h>

namespace kv::testing {

QString PortList(const std::vector<std::string>& ports) {
  QStringList list;
  for (const auto& port : ports) list << QString::fromStdString(port);
  return list.join(':');
}

UtilityProcess::UtilityProcess(const QStringList& arguments,
                               const std::vector<std::string>& ports) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No real device may be probed: an empty map names none.
  environment.insert("KV7143_SERIAL_PORTS", PortList(ports));
  process_.setProcessEnvironment(environment);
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

UtilityResult UtilityProcess::Finish(std::chrono::milliseconds limit) {
  UtilityResult result;
  result.finished = process_.waitForFinished(static_cast<int>(limit.count()));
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
                         std::chrono::milliseconds limit) {
  return UtilityProcess(arguments, ports).Finish(limit);
}

}  // namespace kv::testing
