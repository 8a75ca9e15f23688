// The command line end to end: the real executable against the simulated
// instrument on pseudo-terminals, as a service bench or a script uses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "foreign_lock.h"
#include "idle_texts.h"
#include "kvsim/byte_text.h"
#include "kvsim/instrument.h"
#include "line_settings.h"
#include "product_texts.h"
#include "pty_pair.h"
#include "run_texts.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "serial_errors.h"
#include "srecord_writer.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::ReadFile;
using kv::testing::RunArguments;
using kv::testing::RunUtility;
using kv::testing::SentAfter;
using kv::testing::TempPath;
using kv::testing::SampleImageCopy;
using kv::testing::UtilityProcess;
using kv::testing::UtilityResult;
using kvsim::SimOptions;
using namespace kv::upgrade;

// A message as the command line prints it: its label, then the message with
// each later line indented under the first.
std::string Printed(const char* label, const std::string& message) {
  std::string text = std::string(label) + ": " + message;
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "\n  ");
  }
  return text;
}

// --- Exit codes ------------------------------------------------------------

TEST(CommandLineRun, EachOutcomeHasItsExitCode) {
  struct Case {
    const char* name;
    std::function<void(SimOptions&)> instrument;
    bool images;
    int exitCode;
    std::string says;  // on stderr; empty: nothing
  };
  const Case cases[] = {
      {"programmed", [](SimOptions& o) { o.startInLoader = true; }, true, 0, ""},
      {"not needed",
       [](SimOptions& o) {
         o.version = "2.15";
         o.chemistrySet = "35";
       },
       true, 3, Printed("note", kNoUpgradeMessage)},
      {"not a KV/7143", [](SimOptions& o) { o.model = "KV/7134"; }, true, 4,
       Printed("error", kNotModelMessage)},
      {"factory upgrade", [](SimOptions& o) { o.version = "0.99"; }, true, 4,
       Printed("error", kFactoryUpgradeMessage)},
      {"silent", [](SimOptions& o) { o.silentAt = kvsim::EventPoint{}; }, true, 5,
       Printed("error", kNoConnectionMessage)},
      {"no image files", [](SimOptions&) {}, false, 6,
       Printed("error", kApplicationImage.cannotOpenPrefix)},
      {"erase fails",
       [](SimOptions& o) {
         o.startInLoader = true;
         o.appErase.fail = true;
       },
       true, 7, Printed("error", kApplicationImage.eraseFailedMessage)},
      {"negative verdict",
       [](SimOptions& o) {
         o.startInLoader = true;
         o.negativeVerdict = true;
       },
       true, 7, Printed("error", kApplicationImage.failureMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleImageCopy images;
    if (!c.images) {
      for (const ImageProgramming* image : kImageSteps) {
        std::filesystem::remove(images.Path() + "/" + image->fileName);
      }
    }
    SimOptions options;
    c.instrument(options);
    kvsim::Instrument sim(options);
    sim.Start();
    const UtilityResult result = RunUtility(RunArguments(images.Path()), {sim.SlavePath()});
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    if (!c.says.empty()) {
      EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(Contains(result.out, std::string(kSuccessStatus) + "\n")) << result.out;
      kv::testing::ExpectSampleImagesStored(sim);
    }
    if (!c.images) {
      // The message names the user's directory, not a private copy.
      EXPECT_TRUE(Contains(result.err, images.Path() + "/" + kApplicationImage.fileName + "."))
          << result.err;
    }
  }
}

TEST(CommandLineRun, APortThatCannotBeOpenedIsNoConnectionAndSaysWhy) {
  SampleImageCopy images;
  kv::test::PtyPair locked;
  kv::test::ForeignLock terminalProgram(locked.SlavePath());
  const struct {
    std::string device;
    std::string why;
  } cases[] = {
      {"/nonexistent/tty", "/nonexistent/tty is not there"},
      {locked.SlavePath(), locked.SlavePath() + " is held by another program"},
  };
  for (const auto& c : cases) {
    const UtilityResult result = RunUtility(RunArguments(images.Path()), {c.device});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(Contains(result.err, Printed("error", kv::app::kPortNotAvailableMessage) +
                                         "\n  Port 1: " + c.why))
        << result.err;
  }
}

TEST(CommandLineRun, AUsageErrorOpensNothing) {
  kvsim::Instrument sim;
  sim.Start();
  for (const QStringList& words : {QStringList{"--run", "--port", "9"}, QStringList{"--frob"}}) {
    const UtilityResult result = RunUtility(words, {sim.SlavePath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(Contains(result.err, "kv7143-upgrade: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Usage: ")) << result.err;
  }
  EXPECT_EQ(sim.Summary().commands, 0);
  QSerialPort port(QString::fromStdString(sim.SlavePath()));
  EXPECT_TRUE(port.open(QIODevice::ReadWrite));
}

// --- An error of the port -----------------------------------------------------

// The number of frames and end markers a trace shows sent so far.
int TracedBinaryLines(const std::string& trace) {
  std::istringstream lines(ReadFile(trace));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string seconds, what, first;
    fields >> seconds >> what >> first;
    if (what == "sent" && !first.empty() && first.front() != '"') ++count;
  }
  return count;
}

// An error the engine does not handle itself, the port failing under it, is
// printed as an error and ends the run as a lost connection. The test plays
// the instrument and stops the line's output (as a withdrawn CTS would), so
// that what the utility sends piles up in its transmit buffer: the
// application's frames fill it to the last byte, and the next command finds
// no room.
TEST(CommandLineRun, APortThatFailsDuringARunIsPrintedAsAnError) {
  SampleImageCopy images;
  // Frames of 256 and 255 bytes that, with the end marker, fill the 4096
  // bytes of the port's transmit buffer.
  constexpr std::size_t kDataPerRecord = 250;
  const std::size_t frameData = 4096 - 1 - 16 * 6;
  kv::testing::WriteImage(images.Path() + "/" + kApplicationImage.fileName,
                          {{0x1000, kv::testing::MadeUpBytes(frameData, 7)}}, false,
                          kDataPerRecord);
  kv::test::PtyPair line;
  const std::string trace = TempPath("kv7143-trace");
  UtilityProcess run(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                     {line.SlavePath()});
  const auto expect = [&line](const std::string& bytes) {
    return line.ReadFromMaster(bytes.size(), 10s) == bytes;
  };
  ASSERT_TRUE(expect(kWakeUpCommand));
  line.WriteToMaster(kReadyReply);
  ASSERT_TRUE(expect(kEraseAppCommand));
  line.WriteToMaster(std::string("\x81\r\n") + kUnitErasedLine +
                     kOkReply);
  ASSERT_TRUE(expect(kProgramAppCommand));

  ASSERT_EQ(::tcflow(line.SlaveFd(), TCOOFF), 0);
  const int frames = static_cast<int>((frameData + kDataPerRecord - 1) / kDataPerRecord) + 1;
  for (int sent = 1; sent <= frames; ++sent) {
    line.WriteToMaster(kOkReply);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (TracedBinaryLines(trace) < sent && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(TracedBinaryLines(trace), sent);
  }
  line.WriteToMaster(kChecksumOkReply);  // the erase of the data has no room

  const UtilityResult result = run.Finish();
  ::tcflow(line.SlaveFd(), TCOON);
  std::filesystem::remove(trace);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_TRUE(Contains(result.err, std::string("error: ") +
                                       kv::serial::kOutputBufferTooSmallText + "\n"))
      << result.err;
  EXPECT_FALSE(Contains(result.err, "warning:")) << result.err;
}

// Started with no action where no window can open (a remote shell, a service
// bench without a desktop), it says so and how the command line works, with
// the usage error's exit code, instead of Qt's abort.
TEST(CommandLineNoDisplay, TheWindowWithoutADisplaySaysHowToWorkWithoutIt) {
  struct Case {
    const char* name;
    const char* display;  // nullptr: not set
  };
  // No X server listens on this display.
  constexpr char kNoServer[] = ":4711";
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X4711"));
  for (const Case& c : {Case{"no display named", nullptr}, Case{"no server there", kNoServer}}) {
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                qgetenv("WAYLAND_DISPLAY")};
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    if (c.display) {
      qputenv("DISPLAY", c.display);
    } else {
      qunsetenv("DISPLAY");
    }
    const UtilityResult result = RunUtility({});
    const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    for (int i = 0; i < 3; ++i) {
      if (saved[i].isNull()) {
        qunsetenv(names[i]);
      } else {
        qputenv(names[i], saved[i]);
      }
    }
    EXPECT_FALSE(result.crashed) << c.name << ": " << result.err;
    EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.err;
    EXPECT_TRUE(Contains(result.err, "kv7143-upgrade: the window cannot open: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "'kv7143-upgrade --run --port 1'")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Usage: ")) << result.err;
  }
}

// Wherever the window cannot open, also on a platform Qt starts but that has
// no screen (linuxfb without a framebuffer, where Qt would abort at the first
// showing), the same advice and exit code, and the trace is neither created
// nor emptied: it opens only once the window is known to open.
TEST(CommandLineNoDisplay, WhereNoWindowCanOpenTheTraceIsLeftAsItWasAndNothingAborts) {
  constexpr char kNoServer[] = ":4711";
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X4711"));
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QString>> environment;  // an empty value removes
  };
  const Case cases[] = {
      {"no display named", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"no server there",
       {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", kNoServer}, {"WAYLAND_DISPLAY", ""}}},
      {"linuxfb without a framebuffer", {{"QT_QPA_PLATFORM", "linuxfb:fb=/nonexistent/fb0"}}},
  };
  kv::testing::Scratch scratch;
  const std::string kept = scratch / "kept.txt";
  const std::string fresh = scratch / "fresh.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& trace : {kept, fresh}) {
      std::ofstream(kept, std::ios::trunc) << "an earlier trace\n";
      std::filesystem::remove(fresh);
      kv::testing::UtilityStart start;
      start.environment = c.environment;
      const UtilityResult result =
          RunUtility({"--trace", QString::fromStdString(trace)}, {}, 60s, start);
      EXPECT_FALSE(result.crashed) << result.err;
      EXPECT_EQ(result.exitCode, 2) << result.err;
      EXPECT_TRUE(Contains(result.err, "kv7143-upgrade: the window cannot open: ")) << result.err;
      EXPECT_TRUE(Contains(result.err, "'kv7143-upgrade --run --port 1'")) << result.err;
      EXPECT_EQ(ReadFile(kept), "an earlier trace\n");
      EXPECT_FALSE(std::filesystem::exists(fresh));
    }
  }
}

// --- Ctrl+C --------------------------------------------------------------------

// Ctrl+C or a kill in each phase: nothing more is sent, and a next run
// finishes the upgrade. An erase goes on to its end, so that run waits until
// the instrument takes commands again. In a transfer the Cancel comes between
// two records or inside one (the rest of the cut frame never arrives), and
// the next run starts as a person would press Start, half a second to a few
// seconds later: the loader has given the transfer up by then and answers
// its first CR LF with "Ready".
TEST(CommandLineRun, CtrlCOrKillInEachPhaseCancelsAndTheNextRunFinishes) {
  using Summary = kvsim::SessionSummary;
  using kvsim::Phase;
  constexpr int kCancelledFrame = 20;
  constexpr auto kWhenTakingCommands = 0ms;
  struct Case {
    const char* name;
    std::function<bool(const Summary&)> reached;
    int signal;  // Ctrl+C, or a kill
    std::optional<kvsim::FrameRef> cutFrame;
    std::chrono::milliseconds nextRunAfter;  // from the Cancel
  };
  const auto recordsTaken = [](Phase phase) {
    return [phase](const Summary& s) { return s.Of(phase).frames >= kCancelledFrame; };
  };
  const auto frameCut = [](const Summary& s) { return s.frameCut; };
  const Case cases[] = {
      {"application erase",
       [](const Summary& s) { return s.app.erases > 0; },
       SIGINT,
       {},
       kWhenTakingCommands},
      {"application records", recordsTaken(Phase::kApplication), SIGTERM, {}, 500ms},
      {"inside an application record", frameCut, SIGINT,
       kvsim::FrameRef{Phase::kApplication, kCancelledFrame}, 3000ms},
      {"data erase",
       [](const Summary& s) { return s.data.erases > 0; },
       SIGTERM,
       {},
       kWhenTakingCommands},
      {"data records", recordsTaken(Phase::kData), SIGINT, {}, 3000ms},
      {"inside a data record", frameCut, SIGTERM, kvsim::FrameRef{Phase::kData, kCancelledFrame},
       500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleImageCopy images;
    SimOptions options;
    options.startInLoader = true;
    options.baud = kv::upgrade::kLineBaud;  // each phase lasts long enough to be caught in
    options.appErase.unitTime = 100ms;
    options.dataErase.unitTime = 100ms;
    options.cutFrame = c.cutFrame;
    kvsim::Instrument sim(options);
    sim.Start();
    const std::string trace = TempPath("kv7143-trace");
    UtilityProcess run(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                       {sim.SlavePath()});
    ASSERT_TRUE(sim.WaitFor(c.reached, 60s));
    run.Signal(c.signal);
    const auto cancelledAt = std::chrono::steady_clock::now();
    const UtilityResult result = run.Finish();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 8) << result.err;
    // Nothing went out after the Cancel.
    EXPECT_EQ(SentAfter(ReadFile(trace), "event     Cancel"), 0);
    // The user learns where that leaves the instrument.
    EXPECT_TRUE(Contains(result.err,
                         "note: The instrument is left in its loader; run again to finish the upgrade."))
        << result.err;
    std::filesystem::remove(trace);

    if (c.nextRunAfter == kWhenTakingCommands) {
      ASSERT_TRUE(sim.WaitFor([](const Summary& s) { return s.awaitingCommand; }, 30s));
    } else {
      std::this_thread::sleep_until(cancelledAt + c.nextRunAfter);
    }
    const UtilityResult again = RunUtility(RunArguments(images.Path()), {sim.SlavePath()});
    EXPECT_EQ(again.exitCode, 0) << again.err << kvsim::FormatTranscript(sim.Transcript());
    kv::testing::ExpectSampleImagesStored(sim);
    EXPECT_EQ(sim.Summary().violations, 0);
  }
}

// --- Output ------------------------------------------------------------------------

// Runs `program` with `arguments` and the port map set to `port`, its
// output going to a pseudo-terminal (as on a terminal) and collected. The
// program's path is taken byte for byte.
std::string RunOnATerminal(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& port) {
  kv::test::PtyPair terminal;
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string portVariable = "KV7143_SERIAL_PORTS=" + port;
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::string(*variable).rfind("KV7143_SERIAL_PORTS=", 0) != 0)
      environment.push_back(*variable);
  }
  environment.push_back(portVariable.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal.SlaveFd(), STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "spawn failed: " + std::string(std::strerror(spawned));
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (int status = 0; std::chrono::steady_clock::now() < deadline;) {
    out += terminal.ReadFromMaster(65536, 200ms);
    if (::waitpid(pid, &status, WNOHANG) == pid) return out + terminal.DrainMaster();
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return out + "(killed after 60 s)";
}

TEST(CommandLineRun, ProgressIsABarOnATerminalAndAFewLinesOtherwise) {
  SampleImageCopy images;
  SimOptions options;
  options.startInLoader = true;
  {
    kvsim::Instrument sim(options);
    sim.Start();
    const std::string out = RunOnATerminal(
        KV_UPGRADE_EXE, {"--run", "--port", "1", "--images", images.Path()}, sim.SlavePath());
    // The bar is redrawn in place, and each status starts a line of its own.
    EXPECT_TRUE(Contains(out, "\r  [##############################] 100%")) << out;
    // (The pseudo-terminal is raw: no CR is added to a LF.)
    EXPECT_TRUE(Contains(out, std::string("100%\n") + kChemistryImage.statusText + "\n\r  ["))
        << out;
    EXPECT_FALSE(Contains(out, "  25%\n")) << out;
  }
  {
    kvsim::Instrument sim(options);
    sim.Start();
    const UtilityResult result = RunUtility(RunArguments(images.Path()), {sim.SlavePath()});
    EXPECT_FALSE(Contains(result.out, "\r"));
    EXPECT_TRUE(Contains(result.out, std::string(kApplicationImage.statusText) +
                                         "\n  25%\n  50%\n  75%\n  100%\n" + kVerifyingStatus +
                                         "\n"))
        << result.out;
    // A few lines for the whole run, not one per record.
    EXPECT_LT(std::count(result.out.begin(), result.out.end(), '\n'), 40) << result.out;
  }
  {
    kvsim::Instrument sim(options);
    sim.Start();
    const UtilityResult quiet = RunUtility(RunArguments(images.Path(), {"-q"}), {sim.SlavePath()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
  }
}

// --- Trace -------------------------------------------------------------------------

struct TracedBytes {
  std::string received;               // every byte received, in order
  std::vector<std::string> commands;  // text sent, one entry per line
  int binaryLines = 0;                // frames and end markers
};

std::string Unquoted(const std::string& quoted) {
  return kvsim::UnescapeBytes(std::string_view(quoted).substr(1, quoted.size() - 2));
}

// The bytes of a trace entry: quoted text, or hex bytes and their count.
std::string TracedEntryBytes(const std::string& shown) {
  if (!shown.empty() && shown.front() == '"') return Unquoted(shown);
  std::string bytes;
  std::istringstream pairs(shown.substr(0, shown.find('(')));
  for (std::string pair; pairs >> pair;) bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  return bytes;
}

TracedBytes ReadTrace(const std::string& trace) {
  TracedBytes bytes;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string seconds, what;
    fields >> seconds >> what;
    std::string rest;
    std::getline(fields, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    const bool text = !rest.empty() && rest.front() == '"';
    if (what == "received") {
      bytes.received += TracedEntryBytes(rest);
    } else if (what == "sent" && text) {
      bytes.commands.push_back(Unquoted(rest));
    } else if (what == "sent") {
      ++bytes.binaryLines;
    }
  }
  return bytes;
}

TEST(CommandLineRun, ATraceHoldsEveryByteOfTheDialogue) {
  SampleImageCopy images;
  kvsim::Instrument sim;
  sim.Start();
  const std::string trace = TempPath("kv7143-trace");
  const UtilityResult result = RunUtility(
      RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}), {sim.SlavePath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string text = ReadFile(trace);
  std::filesystem::remove(trace);
  const TracedBytes traced = ReadTrace(text);

  std::string replies;
  std::vector<std::string> commands;
  for (const auto& entry : sim.Transcript()) {
    if (entry.kind == kvsim::EntryKind::kReply) replies += Unquoted(entry.text);
    if (entry.kind == kvsim::EntryKind::kCommand) commands.push_back(Unquoted(entry.text));
  }
  EXPECT_EQ(traced.received, replies);
  // The commands as sent, each with its line end.
  ASSERT_EQ(traced.commands.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(traced.commands[i].substr(0, traced.commands[i].find('\r')), commands[i]);
  }
  const auto summary = sim.Summary();
  EXPECT_EQ(traced.binaryLines,
            summary.app.frames + summary.app.markers + summary.data.frames + summary.data.markers);
  // It reads as a dialogue: states and status texts in their places.
  EXPECT_TRUE(Contains(text, std::string("state     ") + StepOf(usSwitchMode).stateName + " (" +
                                 std::to_string(usSwitchMode) + ")\n"))
      << text.substr(0, 2000);
  EXPECT_TRUE(Contains(text, std::string("status    ") + kSuccessStatus + "\n"));
}

// --- Two instruments at once ---------------------------------------------------

TEST(CommandLineRun, TwoInstrumentsAreUpgradedAtOnceFromOneDirectory) {
  SampleImageCopy images;
  SimOptions options;
  options.startInLoader = true;
  options.baud = 460800;  // long enough for the two runs to overlap
  kvsim::Instrument first(options);
  kvsim::Instrument second(options);
  first.Start();
  second.Start();
  const std::vector<std::string> ports = {first.SlavePath(), second.SlavePath()};
  UtilityProcess one(RunArguments(images.Path()), ports);
  UtilityProcess two({"--run", "--port", "2", "--images", QString::fromStdString(images.Path())},
                     ports);
  const UtilityResult a = one.Finish();
  const UtilityResult b = two.Finish();
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.exitCode, 0) << b.err;
  kv::testing::ExpectSampleImagesStored(first);
  kv::testing::ExpectSampleImagesStored(second);
}

// --- --check ---------------------------------------------------------------------

TEST(CommandLineCheck, TellsWhatTheImagesHoldOrTheLineThatStopsARun) {
  SampleImageCopy images;
  const UtilityResult sound =
      RunUtility({"--check", "--images", QString::fromStdString(images.Path())});
  EXPECT_EQ(sound.exitCode, 0) << sound.out;
  EXPECT_TRUE(Contains(sound.out, images.Path() + "/" + kApplicationImage.fileName +
                                      ": programs completely\n"
                                                  "  records     256 in 1 block\n"
                                                  "  data bytes  8,192\n"
                                                  "  addresses   0x00010000-0x00011FFF\n"))
      << sound.out;
  EXPECT_TRUE(
      Contains(sound.out, std::string(kChemistryImage.fileName) +
                              ": programs completely\n  records     132 in 3 blocks"))
      << sound.out;
  EXPECT_TRUE(Contains(sound.out, "  line time   0.9 s at 115200 baud")) << sound.out;

  // A line of the chemistry data damaged: its number and why.
  const std::string dataPath = images.Path() + "/" + kChemistryImage.fileName;
  std::string data = ReadFile(dataPath);
  std::size_t at = 0;
  for (int line = 1; line < 5; ++line) at = data.find('\n', at) + 1;
  data[at + 20] = data[at + 20] == '0' ? '1' : '0';  // a data digit of line 5
  std::ofstream(dataPath, std::ios::binary) << data;
  const UtilityResult damaged =
      RunUtility({"--check", "--images", QString::fromStdString(images.Path())});
  EXPECT_EQ(damaged.exitCode, 6);
  EXPECT_TRUE(Contains(damaged.out, std::string(kChemistryImage.fileName) + ": stops a run\n  " +
                                        kErrorReadingPrefix + dataPath +
                                        ".\n  Line 5: its checksum does not match.\n"))
      << damaged.out;
}

TEST(CommandLineCheck, TheImageDirectoryIsTheExecutablesByteForByte) {
  // A directory name that is no valid text in a UTF-8 locale.
  SampleImageCopy images;
  const std::filesystem::path directory = std::filesystem::path(images.Path()) / "caf\xE9";
  std::filesystem::create_directory(directory);
  for (const ImageProgramming* image : kImageSteps) {
    std::filesystem::copy_file(std::filesystem::path(images.Path()) / image->fileName,
                               directory / image->fileName);
  }
  std::filesystem::copy_file(KV_UPGRADE_EXE, directory / "kv7143-upgrade");
  ::setenv("LANG", "C.UTF-8", 1);
  const std::string out = RunOnATerminal((directory / "kv7143-upgrade").string(), {"--check"}, "");
  for (const ImageProgramming* image : kImageSteps) {
    EXPECT_TRUE(Contains(out, (directory / image->fileName).string() + ": programs completely\n"))
        << out;
  }
}

TEST(CommandLineCheck, StartedThroughASymbolicLinkTheImagesAreBesideTheProgramItself) {
  // As installed on Linux: the program and its image files in a directory of
  // their own, the command a link to it from elsewhere.
  SampleImageCopy images;
  const std::filesystem::path top = std::filesystem::canonical(images.Path());
  const std::filesystem::path program = top / "lib";
  const std::filesystem::path bin = top / "bin";
  std::filesystem::create_directory(program);
  std::filesystem::create_directory(bin);
  for (const char* name : {"Appflash.hex", "Programs.hex"}) {
    std::filesystem::rename(top / name, program / name);
  }
  std::filesystem::copy_file(KV_UPGRADE_EXE, program / "kv7143-upgrade");
  std::filesystem::create_symlink("../lib/kv7143-upgrade", bin / "kv7143-upgrade");
  const std::string out = RunOnATerminal((bin / "kv7143-upgrade").string(), {"--check"}, "");
  EXPECT_TRUE(Contains(out, (program / "Appflash.hex").string() + ": programs completely\n"))
      << out;
  EXPECT_TRUE(Contains(out, (program / "Programs.hex").string() + ": programs completely\n"))
      << out;
}

}  // namespace
