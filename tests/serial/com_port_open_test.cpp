#include <termios.h>

#include <QTemporaryDir>

#include <fstream>

#include "com_port_fixture.h"
#include "port_holder.h"

namespace kv::serial::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// After any failed opening the port is closed, keeps its number, and refuses
// every send, take and flush.
void ExpectClosedAfterFailure(ComPort& port, uint16_t number) {
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.ComNumber(), number);
  const std::function<void()> operations[] = {
      [&] { port.PutString("x"); },   [&] { port.PutChar('x'); },    [&] { port.GetChar(); },
      [&] { port.FlushOutBuffer(); }, [&] { port.FlushInBuffer(); },
  };
  for (const auto& operation : operations)
    EXPECT_THAT(operation, ThrowsText<ECommNotOpen>(kNotOpenText));
}

TEST_F(ComPortTest, OperationsOnANeverOpenedPortFailWithNotOpen) {
  ExpectClosedAfterFailure(port_, 1);
}

TEST_F(ComPortTest, OpeningErrorsTellMissingFromHeldFromOtherFailures) {
  QTemporaryDir dir;
  // Not a terminal, and named so that a careless message would say "ie_Open".
  const std::string notATerminal = dir.filePath("ie_Open").toStdString();
  std::ofstream(notATerminal) << "plain file";
  ComPort holder(PortMap({pty_.SlavePath()}));
  holder.SetComNumber(1);
  holder.SetOpen(true);

  ComPort port(
      PortMap({"", dir.filePath("missing").toStdString(), notATerminal, pty_.SlavePath()}));
  struct Case {
    uint16_t number;
    const char* why;
  };
  for (const Case& c : {Case{0, "number never set"}, Case{1, "empty entry"},
                        Case{2, "device not there"}, Case{9, "past the table"}}) {
    SCOPED_TRACE(c.why);
    port.SetComNumber(c.number);
    EXPECT_THAT([&] { port.SetOpen(true); }, ThrowsText<EBadId>(kBadIdText));
    ExpectClosedAfterFailure(port, c.number);
  }

  port.SetComNumber(3);
  EXPECT_THAT([&] { port.SetOpen(true); },
              ::testing::Throws<EOpenFailed>(::testing::Property(
                  &EOpenFailed::what, ::testing::AllOf(HasSubstr(dir.path().toStdString()),
                                                       Not(HasSubstr("ie_Open"))))));
  ExpectClosedAfterFailure(port, 3);

  port.SetComNumber(4);
  EXPECT_THAT([&] { port.SetOpen(true); }, ThrowsText<EAlreadyOpen>(kAlreadyOpenText));
  ExpectClosedAfterFailure(port, 4);
}

TEST_F(ComPortTest, ADeviceHeldByAnotherProcessIsAlreadyOpenUntilReleased) {
  {
    PortHolder other(pty_.SlavePath());
    EXPECT_THAT([&] { port_.SetOpen(true); }, ThrowsText<EAlreadyOpen>(kAlreadyOpenText));
  }
  port_.SetOpen(true);
  EXPECT_TRUE(port_.Open());
}

TEST_F(ComPortTest, EveryOpeningAppliesTheLineSettings) {
  ComPort other(PortMap({pty_.SlavePath()}));
  other.SetComNumber(1);
  for (ComPort* port : {&port_, &other, &port_}) {
    port->SetOpen(true);
    port->SetOpen(true);  // already open: nothing happens
    termios line{};
    ASSERT_EQ(::tcgetattr(pty_.SlaveFd(), &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B115200);
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8 | CRTSCTS});
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
    // Closing lets the device go at once: the next port opens it straight away.
    port->SetOpen(false);
    port->SetOpen(false);  // already closed: nothing happens
    EXPECT_FALSE(port->Open());
  }
}

}  // namespace
}  // namespace kv::serial::test
