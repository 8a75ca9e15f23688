// What --list-ports and --check tell a user and a script: the real
// executable against pseudo-terminals, files and links named in the port map,
// and image files of every kind of trouble.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "foreign_lock.h"
#include "image_fixture.h"
#include "kvsim/instrument.h"
#include "pty_pair.h"
#include "sample_images.h"
#include "utility_process.h"

namespace {

using kv::testing::kEnd;
using kv::testing::kHeader;
using kv::testing::RunUtility;
using kv::testing::RunUtilityBytes;
using kv::testing::SampleImageCopy;
using kv::testing::SRecord;
using kv::testing::UtilityResult;

// An empty part counts as found in any text, so a check made with one would prove nothing.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Splits at line feeds. The line feed that ends the text adds no empty last line, while empty
// lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A parse error is only recorded as a failure, and the caller goes on with an empty object, so its
// own field checks may fail as well. The text is added to the message to show what was printed.
QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text;
  return document.object();
}

// A value that is missing, null or not a string gives "", so comparing it with the expected words
// fails instead of stopping the test.
std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

// Reports every opening of the files it watches.
class OpeningWatch {
 public:
  // The descriptor is non-blocking so that the read loop in Openings() ends once the queue is
  // empty instead of waiting for the next event. Close-on-exec keeps it out of the programs the
  // test starts.
  explicit OpeningWatch(const std::vector<std::string>& paths)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& path : paths) ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpeningWatch() { ::close(fd_); }
  // How many openings were seen since the last call.
  int Openings() {
    // One read can return several events, and the outer loop reads on until nothing is queued, so
    // the next call starts from zero. Inotify merges identical events that follow each other
    // unread, so a count above one is a lower limit; zero against some is what the count can tell.
    int count = 0;
    // Aligned for inotify_event because the bytes are looked at through a pointer to that type.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->mask & IN_OPEN) ++count;
        // Events vary in length: a fixed head and then len bytes of name. Stepping by the head
        // alone would land inside a name wherever one is given.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

 private:
  int fd_;
};

// --- --list-ports -------------------------------------------------------------

TEST(CommandLineListPorts, TellsEachPortFromWhatTheSystemKnowsAndOpensNoDevice) {
  QTemporaryDir dir("/tmp/kvlp-XXXXXX");  // short: its files fit the device column
  kv::test::PtyPair free;
  kv::test::PtyPair qtHeld;
  kv::test::PtyPair locked;
  kv::test::PtyPair farAway;
  // Every opening by the test itself, like this one, has to come before the watch is set up below,
  // or it would be counted as one by the program.
  QSerialPort holder(QString::fromStdString(qtHeld.SlavePath()));
  ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
  kv::test::ForeignLock terminalProgram(locked.SlavePath());
  const std::string plainFile = dir.filePath("plain").toStdString();
  std::ofstream(plainFile) << "not a terminal";
  // A link as long as a /dev/serial/by-id/... one, past the device column.
  const std::string longLink =
      dir.filePath("usb-FTDI_FT232R_USB_UART_A10K3ZT1-if00-port0").toStdString();
  std::filesystem::create_symlink(farAway.SlavePath(), longLink);
  // The place in this list is the port number, counted from 1. The empty entry keeps number 4, so
  // the device after it is still port 5; in the JSON array the same ports stand one lower, at 3
  // and 4.
  const std::vector<std::string> ports = {
      free.SlavePath(),   qtHeld.SlavePath(), "/nonexistent/tty", "",
      locked.SlavePath(), plainFile,          longLink,           dir.path().toStdString()};

  // The watch is on the terminal behind the long link, so an opening by way of the link would show
  // too.
  OpeningWatch watch(
      {free.SlavePath(), qtHeld.SlavePath(), locked.SlavePath(), farAway.SlavePath(), plainFile});
  // A deliberate opening proves that the watch works; without it the zero below could come from a
  // watch that sees nothing. Reading the count also empties the queue for the two runs.
  std::ifstream(plainFile).get();
  ASSERT_EQ(watch.Openings(), 1) << "the watch sees an opening";

  const UtilityResult text = RunUtility({"--list-ports"}, ports);
  const UtilityResult json = RunUtility({"--list-ports", "--json"}, ports);
  // One count covers both the text run and the JSON run, as neither has been counted before.
  EXPECT_EQ(watch.Openings(), 0) << "a device was opened";
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;

  // Both the Qt port and the foreign lock are held inside this test process, so its own process
  // number is the one expected for either holder.
  const std::string self = "(process " + std::to_string(::getpid()) + "; ";
  struct Row {
    std::string start;  // the line of the port, from its number
    std::string state;  // the state, in the state column
  };
  // The two holders are spelled differently on purpose. Linux keeps 15 characters of a process's
  // command name, which turns "executable_tests" into "executable_test" for the lock on the
  // device; the lock file carries the full name. Port 7 is missing here because its entry takes
  // several lines and is checked after the loop.
  const Row rows[] = {
      {"1  " + free.SlavePath(), "free"},
      {"2  " + qtHeld.SlavePath(), "held by executable_tests " + self + "lock file "},
      {"3  /nonexistent/tty", "not present"},
      {"4  -", "no device"},
      {"5  " + locked.SlavePath(), "held by executable_test " + self + "a lock on the device)"},
      {"6  " + plainFile, "unusable: not a serial device: a regular file"},
      {"8  " + dir.path().toStdString(), "unusable: not a serial device: a directory"},
  };
  const std::vector<std::string> lines = Lines(text.out);
  // Every state starts in one column, whatever the length of the devices.
  std::size_t stateColumn = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    bool found = false;
    for (const std::string& line : lines) {
      // Searching back from position 0 makes this a test for a prefix. The added space keeps "1
      // /dev/pts/3" from matching a line for /dev/pts/31.
      if (line.rfind(row.start + " ", 0) != 0) continue;
      found = true;
      // The search begins behind the device, so a path that happens to hold the words of the state
      // cannot be taken for the state column.
      const std::size_t at = line.find(row.state, row.start.size());
      ASSERT_NE(at, std::string::npos) << line;
      // The first row found sets the column and the later ones are held to it. Zero can mean "not
      // set yet" because a state is looked for only after the row's start.
      if (stateColumn == 0) stateColumn = at;
      EXPECT_EQ(at, stateColumn) << line;
    }
    EXPECT_TRUE(found) << text.out;
  }
  // The long link stands alone on its line, its state below in the column,
  // and what it leads to under it.
  const std::string afterLink =
      text.out.substr(text.out.find("7  " + longLink + "\n") + 4 + longLink.size());
  // The text after the link's own line must be stateColumn spaces and then the 5 characters of
  // "free\n". The 4 added above skips the rest of that first line: 3 characters of "7  " and its
  // line end.
  EXPECT_EQ(afterLink.substr(0, stateColumn + 5), std::string(stateColumn, ' ') + "free\n")
      << text.out;
  // The "c" opens a mode written the way ls does, so the details are those of the character device
  // at the far end, not of the link.
  EXPECT_TRUE(Contains(afterLink, "   -> " + farAway.SlavePath() + "; crw")) << text.out;
  EXPECT_TRUE(Contains(text.out, "KV7143_SERIAL_PORTS, a colon-separated list")) << text.out;

  const QJsonArray list = ParseJson(json.out)["ports"].toArray();
  ASSERT_EQ(list.size(), 8);
  const QJsonObject first = list[0].toObject();
  EXPECT_EQ(Text(first["device"]), free.SlavePath());
  EXPECT_EQ(Text(first["status"]), "free");
  EXPECT_EQ(Text(first["node"]), "character-device");
  EXPECT_TRUE(first["may_open"].toBool());
  EXPECT_TRUE(first["holder"].isNull());
  // Permissions come as four octal digits in a string, as in "0600"; a plain JSON number would
  // lose the leading zero.
  EXPECT_EQ(Text(first["mode"]).size(), 4u);
  const QJsonObject qtHolder = list[1].toObject()["holder"].toObject();
  EXPECT_EQ(Text(list[1].toObject()["status"]), "held");
  EXPECT_EQ(qtHolder["pid"].toInteger(), ::getpid());
  EXPECT_TRUE(Contains(Text(qtHolder["lock"]), "LCK..")) << json.out;
  EXPECT_EQ(Text(list[2].toObject()["status"]), "missing");
  EXPECT_TRUE(list[3].toObject()["device"].isNull());
  EXPECT_EQ(Text(list[3].toObject()["status"]), "no-device");
  EXPECT_EQ(Text(list[4].toObject()["holder"].toObject()["lock"]), "flock");
  EXPECT_EQ(Text(list[5].toObject()["node"]), "regular-file");
  EXPECT_EQ(Text(list[5].toObject()["status"]), "unusable");
  EXPECT_EQ(Text(list[6].toObject()["target"]), farAway.SlavePath());

  // Nothing was left held.
  QSerialPort again(QString::fromStdString(free.SlavePath()));
  EXPECT_TRUE(again.open(QIODevice::ReadWrite));
}

TEST(CommandLineListPorts, AnyPathGivesValidJson) {
  QTemporaryDir dir;
  kv::test::PtyPair terminal;
  // Not valid UTF-8, with a quote and a line end in it.
  const std::string odd = dir.path().toStdString() + "/caf\xE9 \"q\"\nend";
  std::filesystem::create_symlink(terminal.SlavePath(), odd);
  // The variable is handed over as raw bytes, since the lone byte E9 is not valid UTF-8 and would
  // not survive a trip through QString.
  const UtilityResult result =
      RunUtilityBytes({"--list-ports", "--json"}, {"KV7143_SERIAL_PORTS=" + odd});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const QJsonObject port = ParseJson(result.out)["ports"].toArray()[0].toObject();
  EXPECT_EQ(Text(port["status"]), "free");
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, standing here for the byte
  // E9. The readable name therefore cannot be turned back into the path, which is why the hex
  // field is checked as well.
  EXPECT_TRUE(Contains(Text(port["device"]), "caf\xEF\xBF\xBD \"q\"\nend"));
  std::string hex;
  for (const char c : odd) {
    char pair[3];
    // Without the cast a signed char E9 would widen to ffffffe9, and the three-byte buffer would
    // keep only "ff". With it the result is "e9" and the closing null.
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  EXPECT_EQ(Text(port["device_hex"]), hex);
  std::filesystem::remove(odd);  // a name QTemporaryDir cannot spell
}

// Run as another user, a device of root's says who may open it, and never
// to join the group root.
TEST(CommandLineListPorts, ADeviceThisUserMayNotOpenSaysWhoMay) {
  // Root is needed both to give the terminals other owners and to start the program as somebody
  // else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const std::optional<kv::test::OtherUser> nobody = kv::test::FindUser("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // The program is run from a copy meant for that user; if the copy reports an obstacle, the test
  // is skipped with that reason.
  const kv::test::CopyForUser program(KV_UPGRADE_EXE, *nobody);
  if (!program.Obstacle().empty()) GTEST_SKIP() << program.Obstacle();
  kv::test::PtyPair rootOnly;
  kv::test::PtyPair dialout;
  // Owner and group are both root and the group has no rights, so the advice must not be to join a
  // group.
  ASSERT_EQ(::chown(rootOnly.SlavePath().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(rootOnly.SlavePath().c_str(), 0600), 0);
  const group* dialoutGroup = ::getgrnam("dialout");
  if (!dialoutGroup) GTEST_SKIP() << "no group dialout";
  ASSERT_EQ(::chown(dialout.SlavePath().c_str(), 0, dialoutGroup->gr_gid), 0);
  // Here the group may read and write, so joining it would help, and the message has to name it.
  ASSERT_EQ(::chmod(dialout.SlavePath().c_str(), 0660), 0);
  const UtilityResult result = RunUtilityBytes(
      {"--list-ports"}, {"KV7143_SERIAL_PORTS=" + rootOnly.SlavePath() + ":" + dialout.SlavePath()},
      &program);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Contains(result.out,
                       "denied to this user: Only root may open it (owner root, group "
                       "root, mode 0600). Ask an administrator"))
      << result.out;
  EXPECT_FALSE(Contains(result.out, "group root that owns")) << result.out;
  EXPECT_TRUE(Contains(result.out,
                       "denied to this user: This user may not use it: join the group "
                       "dialout that owns the device (sudo adduser $USER dialout)"))
      << result.out;
}

// --- A run's reasons ---------------------------------------------------------------

TEST(CommandLineRun, APortThatLeadsNowhereSaysWhyAndHowNumbersMap) {
  SampleImageCopy images;
  const std::string tooLong = "/tmp/" + std::string(300, 'x');
  // Port 2 is asked for in both cases. The first map has one entry, so the number leads nowhere;
  // the second leads to a file name of 300 characters, beyond the 255 that Linux file systems
  // commonly take, and the system's own error is expected.
  const struct {
    std::vector<std::string> ports;
    std::string says;
  } cases[] = {
      {{"/dev/null"},
       "Port 2: no device is set for it. Port numbers lead to devices through "
       "KV7143_SERIAL_PORTS"},
      {{"/dev/null", tooLong},
       "Port 2: Cannot open the serial device " + tooLong + ": File name too long."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const UtilityResult result = RunUtility(
        {"--run", "--port", "2", "--images", QString::fromStdString(images.Path())}, c.ports);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    EXPECT_FALSE(Contains(result.err, "held by")) << result.err;
    // Two spaces after the colon would mean that an empty text was put where the device or the
    // reason belongs.
    EXPECT_FALSE(Contains(result.err, "Port 2:  ")) << result.err;
  }
}

// One reason for each cause, in every front end: --list-ports says it in its
// state column, a run (and the window, through the same words) under "The
// selected serial port is not available." A device named by its path is
// never called by a port number.
TEST(CommandLinePortReasons, EachCauseHasOneReasonInTheListAndInARun) {
  SampleImageCopy images;
  QTemporaryDir dir("/tmp/kvpr-XXXXXX");
  const auto path = [&dir](const std::string& name) {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  };
  kv::test::PtyPair held;
  kv::test::ForeignLock terminalProgram(held.SlavePath());
  kv::test::PtyPair terminal;
  std::ofstream(path("plain")) << "not a terminal";
  std::filesystem::create_directory(path("directory"));
  ::mkfifo(path("fifo").c_str(), 0600);
  // The target need not exist when a link is made, so the first link can point to the second
  // before that is there. Together they lead round in a circle that the system gives up on.
  std::filesystem::create_symlink(path("loop2"), path("loop1"));
  std::filesystem::create_symlink(path("loop1"), path("loop2"));
  // A name that a file system takes, whose lock file's name
  // ("LCK..tmp_kvpr-..._nnn...") no file system takes.
  const std::string longName = path(std::string(250, 'n'));
  // The name alone fits in the usual 255 characters. The lock file's name adds "LCK..", "tmp_",
  // the 11 characters of the directory and "_", so 250 becomes 271. The link leads to a working
  // terminal, which leaves the length as the only trouble.
  std::filesystem::create_symlink(terminal.SlavePath(), longName);
  struct Case {
    const char* cause;
    std::string device;
    std::string listSays;  // in the state column of --list-ports
    std::string runSays;   // under the run's message, after "Port 1: "
  };
  // A cause that keeps the device from being opened at all, in its words.
  const auto refused = [](const char* cause, const std::string& device, const std::string& reason,
                          const char* end = ".") {
    // Both front ends get the same reason, each in its own frame, so a wording that differs
    // between them fails. For the overlong path the reason stops at an open bracket and end is
    // empty, so what follows the bracket is not checked.
    return Case{cause, device, "unusable: " + reason,
                "Cannot open the serial device " + device + ": " + reason + end};
  };
  const Case cases[] = {
      {"missing", path("gone"), "not present",
       path("gone") + " is not there (is the adapter unplugged?). Plug it in and try again."},
      {"held by another program", held.SlavePath(), "held by executable_test",
       held.SlavePath() + " is held by another program. Close it there, or pick another port."},
      refused("a regular file", path("plain"), "not a serial device: a regular file"),
      refused("a directory", path("directory"), "not a serial device: a directory"),
      refused("a FIFO", path("fifo"), "not a serial device: a FIFO"),
      refused("a character device of another class", "/dev/null",
              "not a serial device: a character device of the class mem"),
      refused("a loop of links", path("loop1"), "Too many levels of symbolic links"),
      refused("a path too long for its lock file", longName,
              "the path is too long to name the lock file that keeps other programs out (", ""),
      // Started without a controlling terminal (below), as a service is.
      refused("/dev/tty without a controlling terminal", "/dev/tty",
              "it stands for the controlling terminal of the program that opens it, and this "
              "one has none"),
  };
  // setsid puts the child in a new session, which starts without a controlling terminal. Otherwise
  // the /dev/tty case would depend on whether the tests were started from a terminal.
  kv::testing::UtilityStart withoutTerminal;
  withoutTerminal.inChild = [] { ::setsid(); };
  const QStringList imageWords = {"--images", QString::fromStdString(images.Path())};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const UtilityResult list =
        RunUtility({"--list-ports"}, {c.device}, std::chrono::seconds(20), withoutTerminal);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "1  " + c.device)) << list.out;
    EXPECT_TRUE(Contains(list.out, c.listSays)) << list.out;
    // Each device is tried once through the map as port 1 and once by its path. In the second
    // round the map is empty, so the device can come only from the command line.
    for (const bool named : {false, true}) {
      SCOPED_TRACE(named ? "--port " + c.device : "--port 1");
      const QString port = named ? QString::fromStdString(c.device) : QString("1");
      const UtilityResult run =
          RunUtility(QStringList{"--run", "--port", port} + imageWords, {named ? "" : c.device},
                     std::chrono::seconds(20), withoutTerminal);
      EXPECT_EQ(run.exitCode, 5) << run.err;
      EXPECT_TRUE(Contains(run.err, "error: The selected serial port is not available.\n  " +
                                        std::string(named ? "" : "Port 1: ") + c.runSays))
          << run.err;
      // This bites only in the round that names the device by path; with --port 1 the left side is
      // false from the start.
      EXPECT_EQ(named && Contains(run.err, "Port 1"), false) << run.err;
    }
  }
}

// A process out of descriptors is told so, wherever in the opening they ran
// out (also where Qt only reports that it could not take its lock file).
TEST(CommandLinePortReasons, TooManyOpenFilesIsSaidSo) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime needs descriptors of its own to look at memory,
  // and out of them it reports sound objects as broken. The plain build runs
  // this test.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  kvsim::Instrument sim;
  sim.Start();
  bool ranOut = false;
  bool opened = false;
  // The limits run from barely above the three standard streams to enough for a whole run, so that
  // descriptors give out at different steps of the opening.
  for (rlim_t limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    kv::testing::UtilityStart start;
    // The limit is set in the child, leaving the test process its own descriptors. Soft and hard
    // limit are equal, so an unprivileged program cannot raise it again.
    start.inChild = [limit] {
      const rlimit descriptors{limit, limit};
      ::setrlimit(RLIMIT_NOFILE, &descriptors);
    };
    const UtilityResult result = RunUtility({"--identify", "--port", "1"}, {sim.SlavePath()},
                                            std::chrono::seconds(20), start);
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed) << result.err;
    EXPECT_FALSE(Contains(result.err, "Permission error")) << result.err;
    // Too few for the system to load the program at all.
    if (result.exitCode == 127 && Contains(result.err, "error while loading shared libraries")) {
      continue;
    }
    if (result.exitCode == 5) {
      EXPECT_TRUE(Contains(result.err, ": Too many open files.")) << result.err;
      ranOut = true;
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      opened = true;
    }
  }
  // Both outcomes must have occurred. If the program came to need more or fewer descriptors, the
  // range could miss one side, and the checks in the loop would pass without having tested it.
  EXPECT_TRUE(ranOut);
  EXPECT_TRUE(opened);
}

// --- --check ------------------------------------------------------------------------

TEST(CommandLineCheck, WarnsOfWhatARunSendsButTheInstrumentMayNotTakeAsMeant) {
  SampleImageCopy images;
  std::ofstream(images.Path() + "/Appflash.hex", std::ios::binary | std::ios::trunc)
      << kHeader << SRecord("S3", 0x10000, {})
      << SRecord("S3", 0x10000, std::vector<std::uint8_t>(16, 1))
      << SRecord("S3", 0x10008, std::vector<std::uint8_t>(16, 2))
      << SRecord("S3", 0xFFFFFFF0, std::vector<std::uint8_t>(32, 3)) << kEnd;
  const QStringList words = {"--check", "--images", QString::fromStdString(images.Path())};
  const UtilityResult text = RunUtility(words);
  // A run would send every record: the verdict stays, the warnings come.
  EXPECT_EQ(text.exitCode, 0) << text.out;
  EXPECT_TRUE(Contains(text.out, "/Appflash.hex: programs completely, with 3 warnings\n"))
      << text.out;
  // In address order, overlapping records joined; the bytes past
  // 0xFFFFFFFF are left out.
  EXPECT_TRUE(Contains(text.out,
                       "  addresses   0x00010000-0x00010017\n"
                       "  addresses   0xFFFFFFF0-0xFFFFFFFF\n"))
      << text.out;
  for (const char* warning :
       {"  warning     Line 2: an S3 record without data; a run sends it as it is.\n",
        "  warning     Line 4: it writes 0x00010008-0x0001000F, which an earlier record writes "
        "already",
        "  warning     Line 5: its 32 data bytes from 0xFFFFFFF0 run 16 bytes past the last "
        "address, 0xFFFFFFFF.\n"}) {
    EXPECT_TRUE(Contains(text.out, warning)) << text.out;
  }
  // Taking the last address as start plus length minus one would give 0x0000FFFF for the empty
  // record at 0x10000.
  EXPECT_FALSE(Contains(text.out, "0x0000FFFF")) << text.out;
  EXPECT_FALSE(Contains(text.out, "0x10000000F")) << text.out;
  EXPECT_TRUE(Contains(text.out, "/Programs.hex: programs completely\n")) << text.out;

  const UtilityResult json = RunUtility(words + QStringList{"--json"});
  EXPECT_EQ(json.exitCode, 0);
  const QJsonObject document = ParseJson(json.out);
  EXPECT_TRUE(document["complete"].toBool());
  const QJsonObject app = document["images"].toArray()[0].toObject();
  EXPECT_EQ(Text(app["file"]), "Appflash.hex");
  EXPECT_EQ(Text(app["path"]), images.Path() + "/Appflash.hex");
  // Four is the number of S3 records, the empty one included; the header and the end record are
  // not among them.
  EXPECT_EQ(app["records"].toInteger(), 4);
  const QJsonArray warnings = app["warnings"].toArray();
  ASSERT_EQ(warnings.size(), 3);
  EXPECT_EQ(Text(warnings[0].toObject()["kind"]), "no-data");
  EXPECT_EQ(Text(warnings[1].toObject()["kind"]), "overlap");
  EXPECT_EQ(warnings[1].toObject()["line"].toInteger(), 4);
  EXPECT_EQ(Text(warnings[2].toObject()["kind"]), "past-last-address");
  const QJsonArray ranges = app["ranges"].toArray();
  ASSERT_EQ(ranges.size(), 2);
  // These addresses are beyond a signed 32-bit integer, so they are read and compared as 64-bit
  // numbers.
  EXPECT_EQ(ranges[1].toObject()["first"].toInteger(), 0xFFFFFFF0LL);
  EXPECT_EQ(ranges[1].toObject()["last"].toInteger(), 0xFFFFFFFFLL);
  const QJsonObject data = document["images"].toArray()[1].toObject();
  EXPECT_TRUE(data["complete"].toBool());
  EXPECT_EQ(data["records"].toInteger(), 132);
  EXPECT_EQ(data["blocks"].toInteger(), 3);
}

TEST(CommandLineCheck, ALineLongerThanAnyRecordStopsAtOnceWithItsNumber) {
  SampleImageCopy images;
  // A header, then 3 GB without a line end (sparse: no disk space).
  const std::string app = images.Path() + "/Appflash.hex";
  std::ofstream(app, std::ios::binary | std::ios::trunc) << kHeader;
  std::filesystem::resize_file(app, std::uintmax_t{3} << 30);
  const QStringList words = {"--check", "--images", QString::fromStdString(images.Path())};
  const UtilityResult text = RunUtility(words);
  EXPECT_EQ(text.exitCode, 6);
  EXPECT_TRUE(Contains(text.out, "/Appflash.hex: stops a run\n  Error reading " + app +
                                     ".\n  Line 2: it is longer than any S-record line (more "
                                     "than 517 characters); the file was not read further.\n"))
      << text.out;
  const UtilityResult json = RunUtility(words + QStringList{"--json"});
  EXPECT_EQ(json.exitCode, 6);
  const QJsonObject document = ParseJson(json.out);
  EXPECT_FALSE(document["complete"].toBool());
  const QJsonObject image = document["images"].toArray()[0].toObject();
  EXPECT_FALSE(image["complete"].toBool());
  EXPECT_EQ(Text(image["message"]), "Error reading " + app + ".");
  EXPECT_EQ(image["line"].toInteger(), 2);
  // With the reading broken off there is no total to give, so the field is null and cannot be
  // mistaken for a count of zero.
  EXPECT_TRUE(image["records"].isNull());
}

TEST(CommandLineCheck, NumbersReadTheSameUnderALocaleWithADecimalComma) {
  kv::test::CommaLocale comma;
  if (comma.Name().empty()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // LC_ALL outranks LC_NUMERIC, so a value left in it would hide the comma locale.
  const std::vector<std::string> locale = {"LOCPATH=" + comma.Directory(), "LC_ALL", "LANG",
                                           "LC_NUMERIC=" + comma.Name()};
  // The locale is the user's: a program that takes it prints a comma.
  const std::string command = "env -u LC_ALL -u LANG LOCPATH='" + comma.Directory() +
                              "' LC_NUMERIC=" + comma.Name() + " printf %.1f 0.9";
  char shown[16] = {};
  // Because env starts it, this is the printf program and not the shell's builtin, so it picks up
  // the locale from the variables just set.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    if (!std::fgets(shown, sizeof shown, pipe)) shown[0] = '\0';
    ::pclose(pipe);
  }
  // Stops here if the pipe failed, gave nothing or printed "0.9": without a working comma locale
  // the checks below would pass for any program.
  ASSERT_STREQ(shown, "0,9") << "the locale does not take";
  SampleImageCopy images;
  const std::vector<std::string> check = {"--check", "--images", images.Path()};
  const UtilityResult text = RunUtilityBytes(check, locale);
  EXPECT_EQ(text.exitCode, 0) << text.err;
  // The comma here groups thousands and belongs to the program's fixed format; it is expected
  // whatever the locale says.
  EXPECT_TRUE(Contains(text.out, "  data bytes  8,192\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  line time   0.9 s at 115200 baud (")) << text.out;
  EXPECT_FALSE(Contains(text.out, "0,9")) << text.out;
  std::vector<std::string> jsonCheck = check;
  jsonCheck.push_back("--json");
  const UtilityResult json = RunUtilityBytes(jsonCheck, locale);
  EXPECT_EQ(json.exitCode, 0);
  const QJsonObject app = ParseJson(json.out)["images"].toArray()[0].toObject();
  // A decimal comma would already have failed in ParseJson, as JSON takes a comma for the end of
  // the value. The tolerance allows 0.8 to 1.0, since the text shows the time rounded to one
  // decimal.
  EXPECT_NEAR(app["line_seconds"].toDouble(), 0.9, 0.1) << json.out;
}

}  // namespace
