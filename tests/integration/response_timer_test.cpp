// The engine's response timer on a real QTimer and event loop: counts that
// are stopped and started twice a record must still expire no sooner than
// their interval after the last start, keep expiring while they run, and
// never report an expiry once stopped, whatever the QTimer still has armed.
// Times are bounded from below; the upper bounds are only deadlines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

#include "qt_response_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class ResponseTimerTest : public ::testing::Test {
 protected:
  ResponseTimerTest() {
    timer.onExpiry = [this] { expiries.push_back(Clock::now()); };
  }

  // Runs the event loop until `done` or the deadline; false at the deadline.
  static bool RunUntil(const std::function<bool()>& done,
                       milliseconds deadline = milliseconds(10000)) {
    const Clock::time_point end = Clock::now() + deadline;
    while (!done()) {
      if (Clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
  }

  // Calls `action` once, `after` from now, from the event loop.
  static void At(milliseconds after, std::function<void()> action) {
    QTimer::singleShot(after, Qt::PreciseTimer, std::move(action));
  }

  static milliseconds Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from);
  }

  QTimer qtimer;
  kv::app::QtResponseTimer timer{qtimer};
  std::vector<Clock::time_point> expiries;
};

TEST_F(ResponseTimerTest, ExpiresEveryIntervalWhileRunning) {
  timer.SetInterval(60);
  const Clock::time_point start = Clock::now();
  timer.Start();
  ASSERT_TRUE(RunUntil([&] { return expiries.size() >= 3; }));
  EXPECT_GE(Since(start, expiries[0]), milliseconds(60));
  EXPECT_GE(Since(start, expiries[1]), milliseconds(120));
  EXPECT_GE(Since(start, expiries[2]), milliseconds(180));
  EXPECT_TRUE(timer.Running());
}

TEST_F(ResponseTimerTest, StopAndStartBeginAFreshCountEachTime) {
  // As a transfer does: stopped and started again long before the interval,
  // many times; the expiry counts from the last start.
  timer.SetInterval(150);
  timer.Start();
  Clock::time_point lastStart = Clock::now();
  int restarts = 0;
  std::function<void()> restart = [&] {
    timer.Stop();
    timer.Start();
    lastStart = Clock::now();
    if (++restarts < 10) At(milliseconds(20), restart);
  };
  At(milliseconds(20), restart);
  ASSERT_TRUE(RunUntil([&] { return !expiries.empty(); }));
  EXPECT_EQ(restarts, 10);
  EXPECT_GE(Since(lastStart, expiries[0]), milliseconds(150));
}

TEST_F(ResponseTimerTest, AStoppedCountReportsNothing) {
  timer.SetInterval(40);
  timer.Start();
  At(milliseconds(10), [&] { timer.Stop(); });
  bool waited = false;
  At(milliseconds(200), [&] { waited = true; });
  ASSERT_TRUE(RunUntil([&] { return waited; }));
  EXPECT_TRUE(expiries.empty());
  EXPECT_FALSE(timer.Running());
}

TEST_F(ResponseTimerTest, IntervalChanges) {
  // Shorter, set while stopped: the QTimer still armed for the longer count
  // does not hold the new one back.
  timer.SetInterval(5000);
  timer.Start();
  timer.Stop();
  timer.SetInterval(40);
  Clock::time_point start = Clock::now();
  timer.Start();
  ASSERT_TRUE(RunUntil([&] { return !expiries.empty(); }, milliseconds(4000)));
  EXPECT_GE(Since(start, expiries[0]), milliseconds(40));

  // Different, set while running: the count starts again with it. The same
  // interval again changes nothing.
  timer.Stop();
  expiries.clear();
  timer.SetInterval(100);
  timer.Start();
  Clock::time_point changed;
  At(milliseconds(50), [&] {
    timer.SetInterval(100);
    timer.SetInterval(120);
    changed = Clock::now();
  });
  ASSERT_TRUE(RunUntil([&] { return !expiries.empty(); }));
  EXPECT_GE(Since(changed, expiries[0]), milliseconds(120));
}

}  // namespace
