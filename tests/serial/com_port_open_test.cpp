#include <termios.h>

#include <QTemporaryDir>

#include <filesystem>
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
  EXPECT_FALSE(port.IsOpen());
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

// A path the system cannot use, or one too long for Qt's lock file, fails
// with what is wrong with it: never as a device another program holds.
TEST_F(ComPortTest, APathTooLongIsSaidAsSuchNeverAsHeld) {
  QTemporaryDir dir;
  // One name of 300 characters: too long for the system.
  const std::string oneLongName = dir.filePath(QString(300, 'a')).toStdString();
  // Names of 100 characters reaching the terminal: the system takes the
  // path, but the lock file's name (the path with "/" written "_") would
  // be longer than a file name may be.
  std::string nested = dir.path().toStdString();
  for (char part : {'b', 'c', 'd'}) {
    nested += "/" + std::string(100, part);
    std::filesystem::create_directory(nested);
  }
  nested += "/tty";
  std::filesystem::create_symlink(pty_.SlavePath(), nested);
  struct Case {
    std::string path;
    const char* says;
  };
  for (const Case& c : {Case{oneLongName, "File name too long"},
                        Case{nested, "the path is too long to name the lock file"}}) {
    SCOPED_TRACE(c.says);
    ComPort port(PortMap({c.path}));
    port.SetComNumber(1);
    EXPECT_THAT([&] { port.SetOpen(true); },
                ::testing::Throws<EOpenFailed>(::testing::Property(
                    &EOpenFailed::what,
                    ::testing::AllOf(HasSubstr(c.path), HasSubstr(c.says),
                                     Not(HasSubstr("ie_Open")), Not(HasSubstr("held"))))));
    ExpectClosedAfterFailure(port, 1);
  }
  // The terminal itself was free all along.
  port_.SetOpen(true);
  EXPECT_TRUE(port_.IsOpen());
}

TEST_F(ComPortTest, ADeviceHeldByAnotherProcessIsAlreadyOpenUntilReleased) {
  {
    PortHolder other(pty_.SlavePath());
    EXPECT_THAT([&] { port_.SetOpen(true); }, ThrowsText<EAlreadyOpen>(kAlreadyOpenText));
  }
  port_.SetOpen(true);
  EXPECT_TRUE(port_.IsOpen());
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
    EXPECT_FALSE(port->IsOpen());
  }
}

}  // namespace
}  // namespace kv::serial::test
