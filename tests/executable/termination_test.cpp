// Ending the program from outside (kill, Ctrl+C, logout) ends it as closing
// its window does: the port closed, its lock file removed, a clean exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <string>

#include "idle_texts.h"
#include "kvsim/instrument.h"
#include "utility_process.h"

namespace {

// Where Qt's serial port keeps the lock file of `device`, once it exists.
QString LockFileOf(const std::string& device, QDeadlineTimer deadline) {
  QString name = QString::fromStdString(device);
  name.remove(0, name.indexOf(QLatin1String("/dev/")) + 5);
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  const QStringList candidates = {"/var/lock/LCK.." + name, "/run/lock/LCK.." + name,
                                  "/tmp/LCK.." + name};
  while (!deadline.hasExpired()) {
    for (const QString& path : candidates) {
      if (QFileInfo::exists(path)) return path;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return {};
}

// The signal numbers set in one of the masks /proc/PID/status shows
// ("SigIgn:", "SigCgt:").
std::set<int> SignalMask(qint64 pid, const std::string& mask) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::set<int> set;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(mask + ":", 0) != 0) continue;
    const unsigned long long bits = std::stoull(line.substr(mask.size() + 1), nullptr, 16);
    for (int signal = 1; signal <= 64; ++signal) {
      if (bits & (1ULL << (signal - 1))) set.insert(signal);
    }
  }
  return set;
}

// Every signal whose default would end the program on the spot closes the
// window as its close box does.
TEST(Termination, EachSignalEndsTheProgramAsClosingTheWindowDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(signal));
    kvsim::Instrument sim;
    sim.Start();
    QProcess utility;
    utility.setChildProcessModifier(kv::testing::DefaultSignalsInChild);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KV7143_SERIAL_PORTS", QString::fromStdString(sim.SlavePath()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    utility.setProcessEnvironment(environment);
    // The window's own trace shows it reached its idle page.
    QTemporaryDir traces;
    ASSERT_TRUE(traces.isValid());
    const QString trace = traces.filePath("trace.txt");
    utility.start(KV_UPGRADE_EXE, {"--trace", trace});
    ASSERT_TRUE(utility.waitForStarted(20000));

    // Running idle with the port open: its lock file is there.
    const QString lock = LockFileOf(sim.SlavePath(), QDeadlineTimer(20000));
    ASSERT_FALSE(lock.isEmpty()) << "the utility never opened its port";
    ::kill(static_cast<pid_t>(utility.processId()), signal);
    ASSERT_TRUE(utility.waitForFinished(20000));
    EXPECT_EQ(utility.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(utility.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(lock));
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    EXPECT_TRUE(traced.readAll().contains(
        QByteArray("status    ") + kv::upgrade::kIdleStatus + "\n"));

    QSerialPort again(QString::fromStdString(sim.SlavePath()));
    EXPECT_TRUE(again.open(QIODevice::ReadWrite)) << again.errorString().toStdString();
  }
}

// A window started with `nohup` (SIGHUP ignored) stays open when its terminal
// goes; the signals it was not told to ignore still close it.
TEST(Termination, ASignalIgnoredAtTheStartStaysIgnored) {
  kvsim::Instrument sim;
  sim.Start();
  QProcess utility;
  utility.setChildProcessModifier([] {
    kv::testing::DefaultSignalsInChild();
    ::signal(SIGHUP, SIG_IGN);
  });
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("KV7143_SERIAL_PORTS", QString::fromStdString(sim.SlavePath()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  utility.setProcessEnvironment(environment);
  utility.start(KV_UPGRADE_EXE, {});
  ASSERT_TRUE(utility.waitForStarted(20000));
  // Idle with its port open: its handlers are in place by then.
  const QString lock = LockFileOf(sim.SlavePath(), QDeadlineTimer(20000));
  ASSERT_FALSE(lock.isEmpty()) << "the utility never opened its port";
  const qint64 pid = utility.processId();
  EXPECT_EQ(SignalMask(pid, "SigIgn").count(SIGHUP), 1u);
  for (const int handled : {SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) {
    EXPECT_EQ(SignalMask(pid, "SigCgt").count(handled), 1u) << strsignal(handled);
  }
  ::kill(static_cast<pid_t>(pid), SIGHUP);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_TRUE(utility.waitForFinished(20000));
  EXPECT_EQ(utility.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(utility.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(lock));
}

}  // namespace
