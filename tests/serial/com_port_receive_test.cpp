#include <sys/ioctl.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "com_port_fixture.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAre;

// Waits, without running the event loop, until at least `n` bytes wait in
// the device's queue of `fd`; false if they have not come within a
// generous time.
bool QueuedAtDevice(int fd, int n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued >= n) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ComPortTest, CountIncludesBytesEarlierNotificationsLeft) {
  OpenRecording();
  ASSERT_TRUE(Arrive("12345"));
  RunFor(100);  // untaken bytes alone raise nothing
  EXPECT_THAT(counts_, ElementsAre(5));

  ASSERT_TRUE(Arrive("678"));
  EXPECT_THAT(counts_, ElementsAre(5, 8));
  EXPECT_EQ(TakeAll(), "12345678");
}

// Bytes pushed through far faster than the handler takes them: some
// notifications take nothing, some part of what waits, byte by byte or in
// blocks of any size. Every byte is still handed out once, in order.
TEST_F(ComPortTest, EveryByteIsTakenOnceInOrderWhateverTheHandlerLeaves) {
  std::string sent(40000, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 % 251);
  std::string taken;
  std::size_t left = 0;
  take_ = [&](uint16_t count) {
    const std::size_t notification = counts_.size();
    const uint16_t want = notification % 3 == 0 ? 0 : notification % 3 == 1 ? count / 2 : count;
    if (notification % 2 == 0) {
      for (uint16_t i = 0; i < want; ++i) taken += static_cast<char>(port_.GetChar());
    } else {
      std::vector<uint8_t> block(1 + notification % 100);
      for (std::size_t got = 0; got < want; ) {
        const std::size_t asked = std::min<std::size_t>(block.size(), want - got);
        const std::size_t n = port_.GetBytes(std::span(block).first(asked));
        ASSERT_EQ(n, asked);
        taken.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        got += n;
      }
    }
    left = count - want;
  };
  OpenRecording();

  std::string_view rest = sent;
  ASSERT_TRUE(RunUntil([&] {
    const std::size_t chunk = std::min<std::size_t>(rest.size(), 1000);
    pty_.WriteToMaster(rest.substr(0, chunk));
    rest.remove_prefix(chunk);
    return taken.size() + left == sent.size();
  })) << taken.size()
      << " + " << left << " of " << sent.size() << " bytes notified";
  taken += TakeAll();  // what the last notification left
  EXPECT_TRUE(taken == sent);
  EXPECT_LE(*std::max_element(counts_.begin(), counts_.end()), 8192);
}

// While the receive buffer is full the device is no longer read, so the far
// end is held back; nothing is lost, and reading resumes once bytes are taken.
TEST_F(ComPortTest, AFullReceiveBufferHoldsTheFarEndBack) {
  OpenRecording();
  std::string sent(20000, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 253);
  std::size_t written = 0;
  auto feed = [&] {
    written += static_cast<std::size_t>(
        std::max<ssize_t>(0, ::write(pty_.MasterFd(), sent.data() + written,
                                     std::min<std::size_t>(sent.size() - written, 512))));
  };
  ASSERT_TRUE(RunUntil([&] {
    feed();
    return !counts_.empty() && counts_.back() == 8192;
  }));
  RunFor(100);
  feed();
  EXPECT_LT(written, sent.size());  // held back

  std::string taken = TakeAll();
  take_ = [&](uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) taken += static_cast<char>(port_.GetChar());
  };
  ASSERT_TRUE(RunUntil([&] {
    feed();
    return taken.size() == sent.size();
  }));
  EXPECT_TRUE(taken == sent);
}

TEST_F(ComPortTest, FlushInBufferDiscardsOursAndTheDevicesBytes) {
  OpenRecording();
  ASSERT_TRUE(Arrive("ours"));
  pty_.WriteToMaster("device's");
  // Without the event loop the bytes stay in the device's queue.
  ASSERT_TRUE(QueuedAtDevice(pty_.SlaveFd(), 8));

  port_.FlushInBuffer();
  EXPECT_THAT([&] { port_.GetChar(); }, ThrowsText<EBufferIsEmpty>(kBufferIsEmptyText));
  std::uint8_t block[4];
  EXPECT_THAT([&] { port_.GetBytes(block); }, ThrowsText<EBufferIsEmpty>(kBufferIsEmptyText));
  RunFor(100);
  EXPECT_THAT(counts_, ElementsAre(4));
  ASSERT_TRUE(Arrive("!"));
  EXPECT_THAT(counts_, ElementsAre(4, 1));
  EXPECT_EQ(TakeAll(), "!");
}

// A handler that shows a modal box runs a nested event loop; bytes arriving
// meanwhile must be notified inside it, not after the box is closed.
TEST_F(ComPortTest, NotificationsReachAHandlerInsideANestedEventLoop) {
  int depth = 0;
  std::vector<std::pair<int, std::string>> seen;  // depth, bytes taken
  QEventLoop modal;
  port_.OnTriggerAvail = [&](uint16_t count) {
    ++depth;
    std::string bytes;
    for (uint16_t i = 0; i < count; ++i) bytes += static_cast<char>(port_.GetChar());
    seen.emplace_back(depth, bytes);
    if (depth == 1) {
      QTimer::singleShot(0, [&] { pty_.WriteToMaster("during"); });
      QTimer::singleShot(5000, &modal, &QEventLoop::quit);
      modal.exec();
    } else {
      modal.quit();
    }
    --depth;
  };
  port_.SetOpen(true);
  pty_.WriteToMaster("before");
  ASSERT_TRUE(RunUntil([&] { return seen.size() == 2 && depth == 0; }));
  EXPECT_THAT(
      seen, ElementsAre(std::pair(1, std::string("before")), std::pair(2, std::string("during"))));
}

TEST_F(ComPortTest, AnErrorEscapingTheHandlerIsHandedOverAndReceptionGoesOn) {
  std::vector<std::string> errors;
  port_.OnHandlerError = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  };
  take_ = [&](uint16_t) { port_.PutString(std::string(5000, 'x')); };
  OpenRecording();
  ASSERT_TRUE(Arrive("a"));
  ASSERT_TRUE(Arrive("b"));
  EXPECT_THAT(errors, ElementsAre(kOutputBufferTooSmallText, kOutputBufferTooSmallText));
  EXPECT_THAT(counts_, ElementsAre(1, 2));
}

}  // namespace
}  // namespace kv::serial::test
