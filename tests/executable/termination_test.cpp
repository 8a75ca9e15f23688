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

#include <string>

#include "idle_texts.h"
#include "kvsim/instrument.h"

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

TEST(Termination, EachSignalEndsTheProgramAsClosingTheWindowDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    kvsim::Instrument sim;
    sim.Start();
    QProcess utility;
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

}  // namespace
