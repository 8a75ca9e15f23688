// The port holds its device for itself: a device another program has locked
// counts as held, programs that lock it stay out while the port is open, and
// no opening, failed or not, leaves a descriptor behind.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>

#include "com_port_fixture.h"
#include "foreign_lock.h"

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
      EXPECT_FALSE(port_.Open());
    }
    // the port first
    port_.SetOpen(true);
    EXPECT_FALSE(ForeignLock::Possible(device, kind));
    port_.SetOpen(false);
    EXPECT_TRUE(ForeignLock::Possible(device, kind));
  }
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
