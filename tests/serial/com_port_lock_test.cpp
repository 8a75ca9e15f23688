// The port holds its device for itself: a device another program has locked
// or taken for itself counts as held, programs that lock it stay out while
// the port is open, and no opening, failed or not, leaves a descriptor behind.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "com_port_fixture.h"
#include "foreign_lock.h"
#include "other_user.h"
#include "port_opener.h"
#include "port_reasons.h"
#include "program_run.h"

namespace kv::serial::test {
namespace {

using kv::test::ForeignLock;

// Whichever kind of lock the other program takes, and whichever of the two
// comes first, only one of them has the device: the port's lock is exclusive.
TEST_F(ComPortTest, ADeviceLockedElsewhereIsAlreadyOpenAndAnOpenPortKeepsLockersOut) {
  const std::string& device = pty_.SlavePath();
  for (const ForeignLock::Kind kind : {ForeignLock::Kind::Shared, ForeignLock::Kind::Exclusive}) {
    SCOPED_TRACE(kind == ForeignLock::Kind::Shared ? "shared" : "exclusive");
    {  // the other program first
      ForeignLock terminalProgram(device, kind);
      EXPECT_THAT([&] { port_.SetOpen(true); }, ThrowsText<EAlreadyOpen>(kAlreadyOpenText));
      EXPECT_FALSE(port_.IsOpen());
    }
    // the port first
    port_.SetOpen(true);
    EXPECT_FALSE(ForeignLock::Possible(device, kind));
    port_.SetOpen(false);
    EXPECT_TRUE(ForeignLock::Possible(device, kind));
  }
}

// A terminal program may take the terminal for itself (TIOCEXCL) instead of
// locking it: the system then refuses every other opening (EBUSY) but
// root's, so the port, run as another user, finds it held by another program.
TEST(ComPortAsAnotherUser, ATerminalAnotherProgramTookForItselfIsHeld) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open a port as another user";
  const std::optional<kv::test::OtherUser> nobody = kv::test::FindUser("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const kv::test::CopyForUser opener(QCoreApplication::applicationFilePath().toStdString(),
                                     *nobody);
  if (!opener.Obstacle().empty()) GTEST_SKIP() << opener.Obstacle();
  kv::test::PtyPair pty;
  const std::string& device = pty.SlavePath();
  // Any user may open it: only the other program's hold stands in the way.
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  const std::string held = std::string(kRefusedPrefix) + kAlreadyOpenText + "\n" +
                           WhyUnusable({1, device, PortReport::Status::Held, {}, {}, {}}) + "\n";
  const struct {
    const char* what;
    unsigned long request;  // what the other program asks of the terminal
    std::string told;
  } cases[] = {
      {"the other program has it open", TIOCNXCL, kOpenedLine},
      {"the other program took it for itself", TIOCEXCL, held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::ioctl(pty.SlaveFd(), c.request), 0);
    const kv::test::ProgramResult result =
        kv::test::RunProgram({opener.Path(), kOpenPortOption, device},
                             kv::test::ChangedEnvironment({}), &opener.User(), opener.Directory());
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.told) << result.err;
  }
  ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCNXCL), 0);
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(ComPortDescriptors, NoOpeningLeavesADescriptorOrALockBehind) {
  QTemporaryDir dir;
  // Lockable, but no terminal: the opening fails after the lock was taken.
  const std::string plainFile = dir.filePath("plain").toStdString();
  std::ofstream(plainFile) << "not a terminal";
  kv::test::PtyPair free;
  kv::test::PtyPair locked;
  kv::test::PtyPair vanishing;
  ForeignLock other(locked.SlavePath());
  ComPort port(PortMap({free.SlavePath(), locked.SlavePath(), plainFile,
                        dir.filePath("missing").toStdString(), vanishing.SlavePath()}));
  port.OnTriggerAvail = [](uint16_t) {};
  const auto openAndClose = [&](uint16_t number) {
    port.SetComNumber(number);
    try {
      port.SetOpen(true);
    } catch (const SerialError&) {
    }
    port.SetOpen(false);
  };
  openAndClose(1);  // Qt's event dispatcher takes its descriptors once

  struct Case {
    const char* what;
    std::function<void()> run;
    std::size_t closedByTheTest = 0;
  };
  const Case cases[] = {
      {"opened and closed", [&] { openAndClose(1); }},
      {"locked by another program", [&] { openAndClose(2); }},
      {"refused after the lock", [&] { openAndClose(3); }},
      {"not there", [&] { openAndClose(4); }},
      {"vanished, then opened again in vain, then closed",
       [&] {
         port.SetComNumber(5);
         port.SetOpen(true);
         vanishing.CloseMaster();
         EXPECT_FALSE(port.ReopenVanishedDevice());
         port.SetOpen(false);
       },
       1},  // the far end's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = OpenDescriptors();
    c.run();
    EXPECT_EQ(OpenDescriptors() + c.closedByTheTest, before);
  }
  EXPECT_TRUE(ForeignLock::Possible(plainFile));
  EXPECT_TRUE(ForeignLock::Possible(free.SlavePath()));
}

}  // namespace
}  // namespace kv::serial::test
