/*
 * Drives the upgrade engine through a real serial port and Qt timers, with a window that records
 * instead of drawing. Port data and timer ticks enter the engine as callbacks while a local event
 * loop runs, and the window's RunEnded quits that loop. The outcome is then judged from what the
 * window recorded: first a timeout, then a message, then the final status text. The callbacks hold
 * references to locals, so they are detached before the function returns.
 */
#include "product_upgrade.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "button_captions.h"
#include "com_port.h"
#include "com_port_link.h"
#include "idle_texts.h"
#include "port_map.h"
#include "qt_response_timer.h"
#include "upgrade_engine.h"
#include "upgrade_window.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The window the engine shows a run on, with nothing drawn: it keeps what a
// run's end needs to be judged and says when the run has ended.
class HeadlessWindow : public upgrade::UpgradeWindow {
 public:
  std::function<void()> onIdle;
  std::string status;
  std::vector<std::string> messages;
  Clock::time_point successAt{};

  void SetStatusText(const Text& text) override { status = text; }
  int ProgressPosition() const override { return position_; }
  // Values outside the range are pulled to its nearest end: with a maximum of 100, setting 120
  // gives 100.
  void SetProgressPosition(int value) override { position_ = std::clamp(value, 0, maximum_); }
  // A negative maximum counts as 0, which keeps the bounds of the clamp above in order. Lowering
  // the maximum also pulls the position down: 80 becomes 50 when the maximum drops to 50.
  void SetProgressMax(int value) override {
    maximum_ = std::max(value, 0);
    position_ = std::min(position_, maximum_);
  }
  void SetButtonCaption(const Text&) override {}
  void SetButtonEnabled(bool) override {}
  void SetPortSelectionEnabled(bool) override {}
  void ShowProgramPage() override {}
  void ShowMessage(const upgrade::EndingMessage& message) override {
    messages.push_back(message.text);
  }
  // The beep marks success, and the wall time is measured up to here rather than to the end of the
  // event loop.
  void Beep() override { successAt = Clock::now(); }
  void InstrumentIdentified(const upgrade::InstrumentReport&) override {}
  void RunEnded(const upgrade::RunOutcome&) noexcept override {
    if (onIdle) onIdle();
  }

 private:
  int position_ = 0;
  int maximum_ = 100;
};

// Rethrowing is the way to reach the text inside an exception_ptr. The pointer must not be null.
std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

}  // namespace

UpgradeRun RunProductUpgrade(const std::string& devicePath, const std::string& imageDirectory,
                             std::chrono::seconds limit) {
  UpgradeRun run;
  serial::ComPort port(serial::PortMap({devicePath}));
  app::ComPortLink link(port);
  QTimer commTimer;
  commTimer.setTimerType(Qt::PreciseTimer);
  app::QtResponseTimer timerLink(commTimer);
  HeadlessWindow window;
  upgrade::UpgradeEngine engine(link, timerLink, window);
  engine.SetImageDirectory(imageDirectory);

  QObject::connect(&commTimer, &QTimer::timeout, [&engine] { engine.CommTimerTimer(); });
  port.OnTriggerAvail = [&engine](uint16_t count) { engine.SerialPortTriggerAvail(count); };
  // A port error lands among the window's messages, so it fails the run just as an engine message
  // does.
  port.OnHandlerError = [&window](std::exception_ptr error) {
    window.messages.push_back(Describe(std::move(error)));
  };
  try {
    port.SetComNumber(1);
    port.SetOpen(true);
    engine.ConnectResetClick();
  } catch (const std::exception& error) {
    run.failure = std::string("opening the port: ") + error.what();
    return run;
  }

  QEventLoop loop;
  bool over = false;
  window.onIdle = [&] {
    over = true;
    loop.quit();
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(limit));

  const Clock::time_point start = Clock::now();
  const double cpuStart = ThreadCpuMicroseconds();
  engine.ProgramButtonClick();
  // The run may end inside ProgramButtonClick itself. A quit before exec has no effect, so
  // entering the loop then would wait until the guard fires.
  if (!over) loop.exec();
  run.senderCpuMicroseconds = ThreadCpuMicroseconds() - cpuStart;
  // Both callbacks refer to objects that are destroyed before the window and the port that hold
  // them, so they are cleared first.
  window.onIdle = nullptr;
  port.OnTriggerAvail = nullptr;

  if (!over) {
    run.failure = "the upgrade did not end within " + std::to_string(limit.count()) + " s";
  } else if (!window.messages.empty()) {
    run.failure = "the upgrade ended with: " + window.messages.front();
  } else if (window.status != upgrade::kSuccessStatus) {
    run.failure = "the upgrade ended without success";
  } else {
    run.wallMicroseconds =
        std::chrono::duration<double, std::micro>(window.successAt - start).count();
  }
  port.SetOpen(false);
  return run;
}

}  // namespace kv::bench
