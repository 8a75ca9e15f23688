#pragma once
// A ComPort on port 1, mapped to a pseudo-terminal whose master plays the
// instrument, with a recorder of the notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEventLoop>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com_port.h"
#include "pty_pair.h"
#include "serial_errors.h"

namespace kv::serial::test {

// Matches a callable that throws E with exactly `text`.
template <typename E>
auto ThrowsText(std::string_view text) {
  return ::testing::ThrowsMessage<E>(::testing::StrEq(std::string(text)));
}

// Runs the event loop until `done` holds; false after a generous time.
bool RunUntil(const std::function<bool()>& done);
// Runs the event loop for `ms` milliseconds.
void RunFor(int ms);
// Runs `loop` nested in the current one, as a modal box does, until it is
// told to quit or a generous time has passed.
void RunNested(QEventLoop& loop);

// After an opening whose device vanished with three bytes announced: the port
// is open on `far` now, with nothing of the earlier opening left. Three bytes
// sent from `far` are announced as three and taken, and a reply reaches `far`.
void ExpectTheNewDeviceWorksBothWays(ComPort& port, kv::test::PtyPair& far,
                                     const std::vector<uint16_t>& counts);

class ComPortTest : public ::testing::Test {
 protected:
  ComPortTest();

  // Opens the port with a handler that records each Count and then calls
  // `take` (if set) to take what it wants.
  void OpenRecording();
  // The far end sends `bytes`; true once a new notification has come.
  ::testing::AssertionResult Arrive(std::string_view bytes);
  // Takes every waiting byte.
  std::string TakeAll();
  // The bytes in the device's receive queue: those of the far end that the
  // port has not read yet.
  std::size_t DeviceQueue() const;
  // Waits, without running the event loop, until DeviceQueue() reaches `n`.
  ::testing::AssertionResult DeviceQueueHolds(std::size_t n) const;
  // Gathers what the far end receives while the event loop runs, until `n`
  // bytes have come or a generous time has passed.
  std::string ReceiveAtMaster(std::size_t n);

  kv::test::PtyPair pty_;
  ComPort port_;
  std::vector<uint16_t> counts_;
  std::function<void(uint16_t)> take_;
};

}  // namespace kv::serial::test
