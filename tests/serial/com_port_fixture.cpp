/*
 * Waits on the port by letting the Qt event loop run, since notifications arrive through it, and
 * gives up after a fixed time so that a failing test ends. The handler set by OpenRecording
 * appends each Count to counts_, and Arrive watches that list grow. DeviceQueueHolds instead keeps
 * the loop from running, so the bytes stay in the device.
 */
#include "com_port_fixture.h"

#include <sys/ioctl.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace kv::serial::test {

constexpr int kPatienceMs = 5000;

bool RunUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, kPatienceMs); }

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// If the loop quits earlier, this timer stays armed; it then does nothing unless the same loop is
// running again, which it would end early.
void RunNested(QEventLoop& loop) {
  QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
  loop.exec();
}

// `counts` must hold just the earlier opening's 3 on entry, as the wait below is for a second
// entry.
void ExpectTheNewDeviceWorksBothWays(ComPort& port, kv::test::PtyPair& far,
                                     const std::vector<uint16_t>& counts) {
  EXPECT_THROW(port.GetChar(), EBufferIsEmpty);
  far.WriteToMaster("new");
  ASSERT_TRUE(RunUntil([&] { return counts.size() == 2; }));
  EXPECT_THAT(counts, ::testing::ElementsAre(3, 3));
  std::string taken;
  for (int i = 0; i < 3; ++i) taken += static_cast<char>(port.GetChar());
  EXPECT_EQ(taken, "new");
  port.PutString("reply");
  std::string reply;
  EXPECT_TRUE(RunUntil([&] {
    // Asks only for what is missing: after "rep", 2 bytes. The zero wait hands control back to the
    // event loop, which the port needs to send.
    reply += far.ReadFromMaster(5 - reply.size(), std::chrono::milliseconds(0));
    return reply.size() == 5;
  }));
  EXPECT_EQ(reply, "reply");
}

// pty_ is declared before port_, so its path exists when the port map is built.
ComPortTest::ComPortTest() : port_(PortMap({pty_.SlavePath()})) { port_.SetComNumber(1); }

void ComPortTest::OpenRecording() {
  port_.OnTriggerAvail = [this](uint16_t count) {
    // Recorded first, so take_ finds its own Count already in counts_.
    counts_.push_back(count);
    if (take_) take_(count);
  };
  port_.SetOpen(true);
}

::testing::AssertionResult ComPortTest::Arrive(std::string_view bytes) {
  const std::size_t before = counts_.size();
  pty_.WriteToMaster(bytes);
  if (RunUntil([&] { return counts_.size() > before; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no notification for \"" << bytes << '"';
}

std::string ComPortTest::TakeAll() {
  std::string taken;
  try {
    for (;;) taken += static_cast<char>(port_.GetChar());
  } catch (const EBufferIsEmpty&) {
  }
  return taken;
}

std::size_t ComPortTest::DeviceQueue() const {
  int queued = 0;
  if (::ioctl(pty_.SlaveFd(), FIONREAD, &queued) != 0) throw std::runtime_error("FIONREAD failed");
  return static_cast<std::size_t>(queued);
}

::testing::AssertionResult ComPortTest::DeviceQueueHolds(std::size_t n) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (DeviceQueue() < n) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << DeviceQueue() << " of " << n << " bytes queued";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string ComPortTest::ReceiveAtMaster(std::size_t n) {
  std::string got;
  // At the deadline the bytes gathered so far are still returned, so the caller's comparison shows
  // them.
  RunUntil([&] {
    got += pty_.ReadFromMaster(n - got.size(), std::chrono::milliseconds(0));
    return got.size() >= n;
  });
  return got;
}

}  // namespace kv::serial::test
