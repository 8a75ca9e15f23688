// An instrument that talks while the window is idle fills the receive buffer
// to its limit, as nobody takes the bytes; QSerialPort then stops reading the
// device. However the buffer is emptied again, the port must go on reading:
// bytes that come later are announced and handed out, in order.
#include <sys/ioctl.h>

#include <QCoreApplication>

#include <functional>
#include <string>

#include "com_port_fixture.h"

namespace kv::serial::test {
namespace {

constexpr std::size_t kReceiveBuffer = 8192;
constexpr std::size_t kBeyondTheBuffer = 1000;

std::string Chatter(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 % 256);
  return bytes;
}

TEST(ComPortFullBuffer, AFullBufferEmptiedAnyWayLeavesThePortListening) {
  const std::string chatter = Chatter(kReceiveBuffer + kBeyondTheBuffer);
  struct Case {
    const char* how;
    std::function<void(ComPort&)> empty;
    // What the port hands out afterwards, before the new bytes.
    std::string before;
  };
  const Case cases[] = {
      // Start's flush drops ours and the device's bytes alike.
      {"flushed", [](ComPort& port) { port.FlushInBuffer(); }, ""},
      {"one byte taken", [](ComPort& port) { port.GetChar(); }, chatter.substr(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    kv::test::PtyPair pty;
    ComPort port(PortMap({pty.SlavePath()}));
    port.SetComNumber(1);
    std::size_t lastCount = 0;
    bool taking = false;
    std::string taken;
    port.OnTriggerAvail = [&](uint16_t count) {
      lastCount = count;
      if (!taking) return;
      for (uint16_t i = 0; i < count; ++i) taken += static_cast<char>(port.GetChar());
    };
    port.SetOpen(true);

    pty.WriteToMaster(chatter);
    ASSERT_TRUE(RunUntil([&] { return lastCount == kReceiveBuffer; }));
    // With the rest waiting in the device, one more pass of the event loop
    // has QSerialPort find its buffer full and stop reading.
    ASSERT_TRUE(RunUntil([&] {
      int queued = 0;
      return ::ioctl(pty.SlaveFd(), FIONREAD, &queued) == 0 && queued > 0;
    }));
    QCoreApplication::processEvents();
    c.empty(port);
    taking = true;
    pty.WriteToMaster("new");
    EXPECT_TRUE(RunUntil([&] { return taken.size() >= c.before.size() + 3; }))
        << taken.size() << " bytes taken";
    EXPECT_TRUE(taken == c.before + "new") << taken.size() << " bytes taken";
  }
}

}  // namespace
}  // namespace kv::serial::test
