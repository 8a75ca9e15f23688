#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "com_port_fixture.h"

namespace kv::serial::test {
namespace {

using std::chrono::milliseconds;

TEST_F(ComPortTest, AStringLargerThanTheFreeTransmitSpaceQueuesNothing) {
  port_.SetOpen(true);
  const std::string first(4000, 'a');
  port_.PutString(first);
  EXPECT_THAT([&] { port_.PutString(std::string(97, 'b')); },
              ThrowsText<EOutputBufferTooSmall>(kOutputBufferTooSmallText));
  port_.PutString("");
  port_.PutString(std::string(95, 'c'));
  port_.PutChar('d');  // exactly fills the buffer

  EXPECT_EQ(ReceiveAtMaster(4096), first + std::string(95, 'c') + "d");
  // Once written to the device, the space is free again.
  port_.PutString(std::string(ComPort::kTransmitBufferSize, 'e'));
}

// Bytes given in one call are queued as PutChar would queue them one by one:
// those that fit stay queued when one is refused.
TEST_F(ComPortTest, BytesPastTheFreeTransmitSpaceAreRefusedFromTheFirstThatDoesNotFit) {
  port_.SetOpen(true);
  const std::string first(4000, 'a');
  port_.PutString(first);
  const std::vector<uint8_t> frame(100, 'b');
  EXPECT_THAT([&] { port_.PutBytes(frame); },
              ThrowsText<EOutputBufferTooSmall>(kOutputBufferTooSmallText));
  EXPECT_EQ(ReceiveAtMaster(4096), first + std::string(96, 'b'));
}

TEST_F(ComPortTest, FlushingOrClosingDiscardsQueuedOutput) {
  port_.SetOpen(true);
  port_.PutString("discarded");
  port_.FlushOutBuffer();
  port_.PutString("sent");
  EXPECT_EQ(ReceiveAtMaster(4), "sent");

  port_.PutString("lost on closing");
  port_.SetOpen(false);
  RunFor(50);
  EXPECT_EQ(pty_.ReadFromMaster(1, milliseconds(100)), "");
}

// One request in, one frame out, as in a lock-step transfer: the handler's
// reply has to reach the line without help from anyone else.
TEST_F(ComPortTest, RepliesQueuedByTheHandlerReachTheLine) {
  const std::string frame(38, 'F');
  take_ = [&](uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) port_.GetChar();
    port_.PutString(frame);
  };
  OpenRecording();
  for (int exchange = 0; exchange < 20; ++exchange) {
    pty_.WriteToMaster("ACK\n");
    ASSERT_EQ(ReceiveAtMaster(frame.size()), frame) << "exchange " << exchange;
  }
}

// A whole frame queued in one call by the handler leaves at once: the far end
// has it while the handler is still busy (reading the next record, say).
TEST_F(ComPortTest, AFrameQueuedWholeByTheHandlerLeavesBeforeTheHandlerReturns) {
  const std::vector<uint8_t> frame(38, 'F');
  std::string seenInHandler;
  take_ = [&](uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) port_.GetChar();
    port_.PutString("<");
    port_.PutBytes(frame);
    seenInHandler = pty_.ReadFromMaster(frame.size() + 1, milliseconds(5000));
  };
  OpenRecording();
  ASSERT_TRUE(Arrive("OK\r\n"));
  EXPECT_EQ(seenInHandler, "<" + std::string(frame.begin(), frame.end()));
}

// The far end stops reading and the line fills: a reply the device takes only
// part of, and every reply after it, leave whole and in order once it reads
// again, also when a reply is queued just as the device has made room.
TEST_F(ComPortTest, RepliesLeaveInOrderWhenTheDeviceTakesOnlyPartOfOne) {
  // Two replies fit the transmit buffer whatever part of the first still waits.
  constexpr std::size_t kReplySize = ComPort::kTransmitBufferSize / 2 - 48;
  std::string expected;
  take_ = [&](uint16_t) {
    TakeAll();
    const std::string reply(kReplySize, static_cast<char>('A' + counts_.size() % 26));
    port_.PutString(reply);
    expected += reply;
  };
  OpenRecording();
  auto deviceFull = [&] {
    pollfd p{pty_.SlaveFd(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
  };
  // One more once the line is full: its reply goes wholly behind the rest.
  do {
    ASSERT_LT(counts_.size(), 200u) << "the line never filled";
    ASSERT_TRUE(Arrive("?"));
  } while (!deviceFull());
  ASSERT_TRUE(Arrive("?"));

  // Room at the device without a pass of the event loop: the next pass sees
  // both the room and a request.
  std::string atFarEnd = pty_.ReadFromMaster(kReplySize, milliseconds(0));
  ASSERT_TRUE(Arrive("?"));
  atFarEnd += ReceiveAtMaster(expected.size() - atFarEnd.size());
  EXPECT_EQ(atFarEnd.size(), expected.size());
  EXPECT_TRUE(atFarEnd == expected);
}

}  // namespace
}  // namespace kv::serial::test
