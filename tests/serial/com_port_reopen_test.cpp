// Nothing of an earlier opening reaches the handler or the line after the
// port is closed or opened again: not bytes received or replies held then,
// and not the calls the port posted to itself then.
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QSerialPort>

#include <string>
#include <vector>

#include "com_port_fixture.h"
#include "pty_pair.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAre;
using std::chrono::milliseconds;

TEST_F(ComPortTest, BytesAndAReplyHeldAtACloseAreGoneAfterTheReopening) {
  take_ = [&](uint16_t) {
    if (counts_.size() > 1) return;
    // Leaves "left" waiting.
    port_.PutString("old");
    port_.SetOpen(false);
    port_.SetOpen(true);
    port_.PutString("new");
  };
  OpenRecording();
  ASSERT_TRUE(Arrive("left"));
  EXPECT_EQ(ReceiveAtMaster(3), "new");
  RunFor(50);
  EXPECT_EQ(pty_.DrainMaster(), "");

  ASSERT_TRUE(Arrive("x"));
  EXPECT_THAT(counts_, ElementsAre(4, 1));
  EXPECT_EQ(TakeAll(), "x");
}

// The port has read bytes while a handler's box was up and posted their
// delivery; the box's owner closes and reopens the port before it runs.
TEST_F(ComPortTest, ADeliveryPostedBeforeAReopeningBringsNothingOfTheEarlierOpening) {
  QEventLoop modal;
  std::vector<std::string> seen;
  port_.OnTriggerAvail = [&](uint16_t count) {
    counts_.push_back(count);
    seen.push_back(TakeAll());
    if (seen.size() == 1) {
      pty_.WriteToMaster("stale");
      EXPECT_TRUE(DeviceQueueHolds(5));
      RunNested(modal);
    } else {
      modal.quit();
    }
  };
  port_.SetOpen(true);
  // Connected after the port's own look before the thread waits, so it runs
  // once the port has read "stale" and posted its delivery.
  bool reopened = false;
  auto reopen = QObject::connect(
      QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (reopened || seen.size() != 1 || DeviceQueue() != 0) return;
        reopened = true;
        port_.SetOpen(false);
        port_.SetOpen(true);
        pty_.WriteToMaster("fresh");
      });
  pty_.WriteToMaster("first");
  const bool done = RunUntil([&] { return seen.size() == 2; });
  QObject::disconnect(reopen);
  ASSERT_TRUE(done);
  RunFor(50);
  EXPECT_TRUE(reopened);
  EXPECT_THAT(seen, ElementsAre("first", "fresh"));
  EXPECT_THAT(counts_, ElementsAre(5, 5));
}

// The device of port 1 vanishes with bytes untaken; its owner switches to
// port 2 either before or after the port has let the vanished device go.
TEST_F(ComPortTest, AVanishedDevicesBytesAndCleanUpStayWithItsOpening) {
  struct Case {
    const char* when;
    bool beforeTheCleanUp;
  };
  for (const Case c : {Case{"at once", true}, Case{"once settled", false}}) {
    SCOPED_TRACE(c.when);
    kv::test::PtyPair first;
    kv::test::PtyPair second;
    ComPort port(PortMap({first.SlavePath(), second.SlavePath()}));
    std::vector<uint16_t> counts;
    port.OnTriggerAvail = [&](uint16_t count) { counts.push_back(count); };
    port.SetComNumber(1);
    port.SetOpen(true);
    auto switchPorts = [&] {
      port.SetOpen(false);
      port.SetComNumber(2);
      port.SetOpen(true);
    };
    // Runs right after the port has seen the error, before its clean-up.
    auto* device = port.findChild<QSerialPort*>();
    ASSERT_NE(device, nullptr);
    bool switched = false;
    QObject::connect(device, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
      if (e == QSerialPort::NoError || switched || !c.beforeTheCleanUp) return;
      switched = true;
      switchPorts();
    });

    first.WriteToMaster("old");
    ASSERT_TRUE(RunUntil([&] { return counts.size() == 1; }));
    first.CloseMaster();
    if (c.beforeTheCleanUp) {
      ASSERT_TRUE(RunUntil([&] { return switched; }));
    } else {
      ASSERT_TRUE(RunUntil([&] { return !device->isOpen(); }));
      switchPorts();
    }

    ExpectTheNewDeviceWorksBothWays(port, second, counts);
  }
}

}  // namespace
}  // namespace kv::serial::test
