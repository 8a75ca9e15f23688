/*
 * Runs a repeating count on a borrowed single-shot QTimer. The deadline is kept in due_, and the
 * QTimer is only a wake-up that may come before it; Fired() then arms again for the rest.
 */
#include "qt_response_timer.h"

#include <algorithm>

namespace kv::app {

QtResponseTimer::QtResponseTimer(QTimer& timer) : timer_(timer) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  fired_ = QObject::connect(&timer_, &QTimer::timeout, [this] { Fired(); });
}

QtResponseTimer::~QtResponseTimer() {
  QObject::disconnect(fired_);
  timer_.stop();
}

void QtResponseTimer::SetInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (!running_) return;
  due_ = Clock::now() + std::chrono::milliseconds(interval_);
  ArmBy(due_);
}

void QtResponseTimer::Start() {
  if (running_) return;
  running_ = true;
  due_ = Clock::now() + std::chrono::milliseconds(interval_);
  ArmBy(due_);
}

void QtResponseTimer::ArmBy(Clock::time_point due) {
  // An earlier wake-up is left standing, so moving the deadline back needs no restart.
  if (timer_.isActive() && armedFor_ <= due) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
  timer_.start(std::max(left, std::chrono::milliseconds(0)));
  armedFor_ = due;
}

void QtResponseTimer::Fired() {
  if (!running_) return;
  const Clock::time_point now = Clock::now();
  if (now < due_) {
    ArmBy(due_);
    return;
  }
  // A repeating count keeps its cadence, as a precise QTimer's does, unless
  // the expiry came later than a whole interval.
  due_ += std::chrono::milliseconds(interval_);
  // With an interval of 100 and a deadline of 1000, firing at 1030 gives 1100, but firing at 1130
  // gives 1230.
  if (due_ <= now) due_ = now + std::chrono::milliseconds(interval_);
  // Armed before the callback, so that a SetInterval made there acts on the new count.
  ArmBy(due_);
  if (onExpiry) onExpiry();
}

}  // namespace kv::app
