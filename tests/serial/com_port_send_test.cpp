#include <chrono>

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

}  // namespace
}  // namespace kv::serial::test
