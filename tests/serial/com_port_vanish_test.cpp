#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSerialPort>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>

#include "com_port_fixture.h"
#include "foreign_lock.h"
#include "port_selection.h"

namespace kv::serial::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The device goes away under an open port (here the far end of the
// pseudo-terminal closes; an unplugged USB adapter looks the same). Left to
// itself QSerialPort then wakes the event loop without end; the port must
// stay quiet and keep IsOpen() true until its owner closes it.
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

  EXPECT_TRUE(port_.IsOpen());
  port_.PutString("dropped");
  EXPECT_EQ(TakeAll(), "ab");  // received before the device went
  EXPECT_THAT(counts_, ElementsAre(2));
  port_.FlushOutBuffer();
  port_.FlushInBuffer();
  port_.SetOpen(false);
  EXPECT_FALSE(port_.IsOpen());
}

// The adapter is pulled and plugged back in: its device comes back at the
// same path, as a link under /dev/serial/by-id/ does (here a link re-pointed
// to a new pseudo-terminal). The owner asks at Start (the flush that begins
// it) or by picking the port's entry again; until the device is back, and
// while another program holds it, the port stays as it was and says why.
TEST(ComPortReplug, AVanishedDeviceIsOpenedAgainOnceItIsBackAtItsPath) {
  struct Case {
    const char* how;
    bool noticed;  // the port has seen the device go before the owner asks
    std::function<std::string(ComPort&)> ask;  // what the port says when it stays gone
  };
  const Case cases[] = {
      {"Start, before the port noticed", false,
       [](ComPort& port) {
         port.FlushOutBuffer();
         return port.LineDiagnosis();
       }},
      {"picking its entry, once noticed", true,
       [](ComPort& port) {
         const PortSwitchResult result = SwitchPort(port, 1, [] {});
         const bool back = result.outcome == PortSwitch::Unchanged;
         EXPECT_EQ(result.outcome, back ? PortSwitch::Unchanged : PortSwitch::Vanished);
         return result.unavailable;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QTemporaryDir dir;
    const std::filesystem::path link = dir.filePath("usb-adapter").toStdString();
    kv::test::PtyPair first;
    std::filesystem::create_symlink(first.SlavePath(), link);
    ComPort port(PortMap({link.string()}));
    std::vector<uint16_t> counts;
    port.OnTriggerAvail = [&](uint16_t count) { counts.push_back(count); };
    port.SetComNumber(1);
    port.SetOpen(true);
    first.WriteToMaster("old");
    ASSERT_TRUE(RunUntil([&] { return counts.size() == 1; }));

    first.CloseMaster();
    if (c.noticed) {
      auto* device = port.findChild<QSerialPort*>();
      ASSERT_TRUE(RunUntil([&] { return !device->isOpen(); }));
    }
    EXPECT_THAT(c.ask(port), HasSubstr("Port 1: " + link.string() + " is not there"));
    EXPECT_TRUE(port.IsOpen());

    kv::test::PtyPair second;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.SlavePath(), link);
    {
      kv::test::ForeignLock terminalProgram(second.SlavePath());
      EXPECT_THAT(c.ask(port), HasSubstr("is held by another program"));
    }
    EXPECT_EQ(c.ask(port), "");

    ExpectTheNewDeviceWorksBothWays(port, second, counts);
    EXPECT_EQ(port.LineDiagnosis(), "");
  }
}

}  // namespace
}  // namespace kv::serial::test
