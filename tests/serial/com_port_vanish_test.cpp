#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include "com_port_fixture.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAre;

// The device goes away under an open port (here the far end of the
// pseudo-terminal closes; an unplugged USB adapter looks the same). Left to
// itself QSerialPort then wakes the event loop without end; the port must
// stay quiet and keep Open() true until its owner closes it.
TEST_F(ComPortTest, AVanishedDeviceLeavesTheLoopIdleAndThePortOpen) {
  OpenRecording();
  ASSERT_TRUE(Arrive("ab"));

  pty_.CloseMaster();
  RunFor(50);  // the port notices
  int wakeUps = 0;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  auto counting =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
  RunFor(300);
  QObject::disconnect(counting);
  EXPECT_LT(wakeUps, 100);  // a spinning notifier wakes it thousands of times

  EXPECT_TRUE(port_.Open());
  port_.PutString("dropped");
  EXPECT_EQ(TakeAll(), "ab");  // received before the device went
  EXPECT_THAT(counts_, ElementsAre(2));
  port_.FlushOutBuffer();
  port_.FlushInBuffer();
  port_.SetOpen(false);
  EXPECT_FALSE(port_.Open());
}

}  // namespace
}  // namespace kv::serial::test
