// What the system tells of a device without anyone opening it: the node, the
// lock files and locks that name a holder, and the adapter in the device tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "device_inspection.h"
#include "pty_pair.h"

namespace kv::serial {
namespace {

using Node = DeviceInspection::Node;

// The number of a process that has ended.
long long EndedProcess() {
  QProcess process;
  process.start("true", {});
  process.waitForFinished();
  return process.processId() > 0 ? process.processId() : 0;
}

// TMPDIR is where Qt and this program look for lock files last; a private
// one keeps the test's lock files its own.
class ScopedTemporaryDirectory {
 public:
  explicit ScopedTemporaryDirectory(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTemporaryDirectory() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(DeviceHolder, ALockFileNamesItsHolderWhileItLives) {
  QTemporaryDir dir;
  const ScopedTemporaryDirectory temporary(dir.path().toStdString());
  kv::test::PtyPair terminal;
  const std::string lockFile =
      dir.path().toStdString() + "/" + QtLockFileName(terminal.SlavePath());
  const long long self = ::getpid();
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  struct Case {
    const char* name;
    std::string content;
    std::optional<long long> pid;  // nullopt: not held
    const char* program;
  };
  const Case cases[] = {
      {"Qt's lock file", std::to_string(self) + "\nterminal-app\n" + host + "\n", self,
       "terminal-app"},
      // The UUCP form: the number alone, padded; the name is the system's.
      {"UUCP lock file", "     " + std::to_string(self) + "\n", self, "serial_tests"},
      {"a process that has ended", std::to_string(EndedProcess()) + "\napp\n" + host + "\n",
       std::nullopt, ""},
      {"no number", "garbage\n", std::nullopt, ""},
      // A process of another host cannot be asked; its lock counts.
      {"another host", "424242\napp\nelsewhere.example\n", 424242, "app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(lockFile, std::ios::trunc) << c.content;
    const std::optional<DeviceHolder> holder = FindDeviceHolder(terminal.SlavePath());
    ASSERT_EQ(holder.has_value(), c.pid.has_value());
    if (!holder) continue;
    EXPECT_EQ(holder->pid, *c.pid);
    EXPECT_EQ(holder->program, c.program);
    EXPECT_EQ(holder->lock, lockFile);
  }
  std::filesystem::remove(lockFile);
  EXPECT_FALSE(FindDeviceHolder(terminal.SlavePath()));
}

TEST(DeviceHolder, QtsLockFileNameIsThePathAfterDevWithSlashesWrittenUnderscores) {
  EXPECT_EQ(QtLockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(QtLockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(QtLockFileName("/dev/serial/by-id/usb-FTDI-if00"), "LCK..serial_by-id_usb-FTDI-if00");
  EXPECT_EQ(QtLockFileName("/tmp/port1"), "LCK.._tmp_port1");
}

TEST(DeviceInspection, TellsWhatAPathIsWithoutOpeningIt) {
  QTemporaryDir dir;
  kv::test::PtyPair terminal;
  const auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
  std::ofstream(path("file")) << "plain";
  ::mkfifo(path("fifo").c_str(), 0600);
  std::filesystem::create_symlink(terminal.SlavePath(), path("link"));
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  struct Case {
    std::string path;
    Node node;
    const char* failure;
    std::string target;
  };
  const Case cases[] = {
      {terminal.SlavePath(), Node::CharacterDevice, "", ""},
      {path("link"), Node::CharacterDevice, "", terminal.SlavePath()},
      {path("file"), Node::RegularFile, "", ""},
      {dir.path().toStdString(), Node::Directory, "", ""},
      // A FIFO nobody reads would block an opening: it is only looked at.
      {path("fifo"), Node::Fifo, "", ""},
      {path("missing"), Node::Missing, "", ""},
      {path("dangling"), Node::Missing, "", ""},
      {path("") + std::string(300, 'x'), Node::Unknown, "File name too long", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DeviceInspection seen = InspectDevice(c.path);
    EXPECT_EQ(seen.node, c.node);
    EXPECT_EQ(seen.failure, c.failure);
    EXPECT_EQ(seen.target, c.target);
    EXPECT_FALSE(seen.holder);
    if (c.node != Node::Missing && c.node != Node::Unknown) {
      ASSERT_TRUE(seen.mode);
      EXPECT_FALSE(seen.owner.empty());
    }
  }
}

// A tree laid out as Linux lays out /sys for a USB serial adapter.
TEST(AdapterDetails, TheUsbDeviceAboveTheTerminalNamesTheAdapter) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string usb = root + "/devices/pci0000:00/usb1/1-2";
  const std::string port = usb + "/1-2:1.0/ttyUSB7";
  std::filesystem::create_directories(port);
  std::filesystem::create_directories(root + "/devices/platform/serial8250/tty/ttyS7");
  const auto write = [&](const std::string& file, const char* text) {
    std::ofstream(usb + "/" + file) << text << "\n";
  };
  write("idVendor", "0403");
  write("idProduct", "6001");
  write("manufacturer", "FTDI");
  write("product", "FT232R USB UART");
  write("serial", "A10K3ZT1");
  for (const char* name : {"ttyUSB7", "ttyS7"}) {
    std::filesystem::create_directories(root + "/class/tty/" + name);
  }
  std::filesystem::create_directory_symlink(port, root + "/class/tty/ttyUSB7/device");
  std::filesystem::create_directory_symlink(root + "/devices/platform/serial8250",
                                            root + "/class/tty/ttyS7/device");

  const auto usbAdapter = AdapterDetailsFromSystem("/dev/ttyUSB7", root);
  ASSERT_TRUE(usbAdapter);
  EXPECT_EQ(usbAdapter->description, "FT232R USB UART");
  EXPECT_EQ(usbAdapter->manufacturer, "FTDI");
  EXPECT_EQ(usbAdapter->serialNumber, "A10K3ZT1");
  EXPECT_EQ(usbAdapter->vendorId, 0x0403);
  EXPECT_EQ(usbAdapter->productId, 0x6001);
  // A built-in port, and one the tree does not know: nothing to tell.
  for (const char* device : {"/dev/ttyS7", "/dev/ttyUSB9"}) {
    const auto none = AdapterDetailsFromSystem(device, root);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->description, "");
    EXPECT_FALSE(none->vendorId);
  }
}

}  // namespace
}  // namespace kv::serial
