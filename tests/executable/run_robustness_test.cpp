// What users and scripts do to a command-line run that they should not: a
// trace path that names something else, an output nobody reads, a terminal
// paused with Ctrl+S, image files that are no files. None of it may cost an
// input, the run or the upgrade.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "kvsim/instrument.h"
#include "line_settings.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::ReadFile;
using kv::testing::Scratch;
using kv::testing::RunArguments;
using kv::testing::RunUtility;
using kv::testing::TempPath;
using kv::testing::SampleImageCopy;
using kv::testing::UtilityProcess;
using kv::testing::UtilityResult;
using kv::testing::UtilityStart;
namespace fs = std::filesystem;

// --- The trace's path ------------------------------------------------------------

TEST(RunTracePath, WhatIsNoPlaceForATraceIsRefusedBeforeAnythingIsOpened) {
  SampleImageCopy images;
  Scratch scratch;
  kvsim::Instrument sim;
  sim.Start();
  const std::string image = images.Path() + "/Appflash.hex";
  fs::create_symlink(images.Path() + "/Programs.hex", scratch / "link");
  ::mkfifo((scratch / "fifo").c_str(), 0600);
  struct Case {
    const char* name;
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {"an image file", image, "which a trace would overwrite"},
      {"a link to an image file", scratch / "link", "which a trace would overwrite"},
      {"the port's device", sim.SlavePath(), "It is a device."},
      {"a directory", scratch.Path(), "It is a directory."},
      {"a FIFO nobody reads", scratch / "fifo", "It is a FIFO."},
      {"in a missing directory", scratch / "none/trace.txt", "does not exist."},
  };
  const std::string before = ReadFile(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QStringList& words :
         {RunArguments(images.Path(), {"--trace", QString::fromStdString(c.path)}),
          // The window refuses it too, before it opens.
          QStringList{"--images", QString::fromStdString(images.Path()), "--trace",
                      QString::fromStdString(c.path)}}) {
      const UtilityResult result = RunUtility(words, {sim.SlavePath()}, 20s);
      ASSERT_TRUE(result.finished) << "it waited on " << c.path;
      EXPECT_EQ(result.exitCode, 2) << result.err;
      EXPECT_TRUE(Contains(result.err, "annot write the trace file " + c.path + ": ")) << result.err;
      EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    }
  }
  EXPECT_EQ(ReadFile(image), before);
  EXPECT_EQ(sim.Summary().commands, 0);
  EXPECT_TRUE(fs::is_fifo(scratch / "fifo"));
}

TEST(RunTracePath, ATraceCutShortByAFullDiskIsAWarningAndTheRunStillCounts) {
  SampleImageCopy images;
  Scratch scratch;
  kvsim::Instrument sim;
  sim.Start();
  UtilityStart start;
  // Past 32 KiB every write fails as on a full disk: room for the run's
  // copies of the image files (20 and 10 KiB), not for the whole trace.
  start.inChild = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{32768, 32768};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  const std::string trace = scratch / "trace.txt";
  const UtilityResult result =
      RunUtility(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                 {sim.SlavePath()}, 60s, start);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Contains(result.err, "warning: The trace file " + trace + " is incomplete: "))
      << result.err;
  kv::testing::ExpectSampleImagesStored(sim);
}

// A size limit on the files a process writes (`ulimit -f`) ends the program
// with SIGXFSZ by default. Here a file at the limit fails its write as on a
// full disk: a trace cut short is a warning and the run still counts; copies
// of the image files that cannot be made end the run before anything is
// sent. Either way the program ends by itself and leaves nothing behind.
TEST(RunTracePath, AFileThatMayGrowNoFurtherNeverEndsTheProgramOnTheSpot) {
  struct Case {
    rlim_t limit;
    int exitCode;
    std::string says;
  };
  const Case cases[] = {
      // As reported: room for each copy (20 KB at most), not for the whole trace.
      {30 * 1024, 0, "is incomplete: File too large"},
      {4096, 6, "for the upgrade.\n  File too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ulimit -f " + std::to_string(c.limit / 1024) + " KiB");
    SampleImageCopy images;
    Scratch scratch;
    kvsim::Instrument sim;
    sim.Start();
    UtilityStart start;
    start.environment = {{"TMPDIR", QString::fromStdString(scratch.Path())}};
    start.inChild = [limit = c.limit] {
      const rlimit size{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &size);
    };
    const std::string trace = scratch / "trace.txt";
    const UtilityResult result =
        RunUtility(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                   {sim.SlavePath()}, 60s, start);
    ASSERT_FALSE(result.crashed) << result.err;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(fs::file_size(trace), c.limit);
      kv::testing::ExpectSampleImagesStored(sim);
    } else {
      EXPECT_EQ(sim.Summary().app.erases, 0);
      EXPECT_TRUE(Contains(ReadFile(trace), "exit code 6")) << ReadFile(trace);
    }
    for (const auto& entry : fs::directory_iterator(scratch.Path())) {
      EXPECT_NE(entry.path().filename().string().rfind("kv7143-upgrade", 0), 0u) << entry.path();
    }
  }
}

// A trace must never share its file with what the program prints, nor take
// the place of a device that is missing now (an adapter unplugged: as root
// under /dev, a file there would stand where the device node belongs).
// Refused with the usage error's exit code, before anything is created.
TEST(RunTracePath, ATraceNeverSharesTheOutputsFileNorTakesAMissingDevicesPlace) {
  SampleImageCopy images;
  Scratch scratch;
  fs::create_directory(scratch / "dev");
  fs::create_directory_symlink(scratch / "dev", scratch / "link");
  const std::string gone = scratch / "dev/ttyGONE";
  const std::string printed = scratch / "printed.txt";
  enum class Stream { None, Out, Err };
  struct Case {
    const char* name;
    QStringList words;
    std::vector<std::string> ports;
    Stream intoFile;  // which stream goes to `printed`
    std::string says;
  };
  const QString imageDir = QString::fromStdString(images.Path());
  const auto run = [&](const std::string& trace, QStringList port = {"--port", "1"}) {
    return QStringList{"--run"} + port +
           QStringList{"--images", imageDir, "--trace", QString::fromStdString(trace)};
  };
  const auto window = [&](const std::string& trace) {
    return QStringList{"--images", imageDir, "--trace", QString::fromStdString(trace)};
  };
  const std::string stdoutSays = "It is where the program's standard output (stdout) goes";
  const std::string stderrSays = "It is where the program's standard error (stderr) goes";
  const std::string goneSays =
      "It is " + gone + ", which is not there now; a trace must not take its place.";
  const Case cases[] = {
      {"/dev/stdout, stdout a file", run("/dev/stdout"), {gone}, Stream::Out, stdoutSays},
      {"/proc/self/fd/1, stdout a file", run("/proc/self/fd/1"), {gone}, Stream::Out, stdoutSays},
      {"the name stdout goes to", run(printed), {gone}, Stream::Out, stdoutSays},
      {"/dev/fd/2, stderr a file", run("/dev/fd/2"), {gone}, Stream::Err, stderrSays},
      {"the window, /dev/stderr", window("/dev/stderr"), {gone}, Stream::Err, stderrSays},
      {"the window, /dev/stdout", window("/dev/stdout"), {gone}, Stream::Out, stdoutSays},
      {"a missing device of the port map", run(gone), {gone}, Stream::None, goneSays},
      {"a missing device named by its path",
       run(scratch / "dev/../dev/ttyGONE", {"-p", QString::fromStdString(gone)}),
       {},
       Stream::None,
       goneSays},
      {"the same through a linked directory",
       run(scratch / "link/ttyGONE"),
       {gone},
       Stream::None,
       goneSays},
      {"a missing device of another port",
       run(gone),
       {"/dev/null", "", gone},
       Stream::None,
       goneSays},
      {"the window, a missing device", window(gone), {gone}, Stream::None, goneSays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(printed);
    UtilityStart start;
    if (c.intoFile != Stream::None) {
      const int stream = c.intoFile == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
      start.inChild = [path = printed, stream] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, stream);
      };
    }
    const UtilityResult result = RunUtility(c.words, c.ports, 20s, start);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const std::string err = c.intoFile == Stream::Err ? ReadFile(printed) : result.err;
    EXPECT_TRUE(Contains(err, "annot write the trace file ")) << err;
    EXPECT_TRUE(Contains(err, c.says)) << err;
    // Nothing was written where the trace would have gone but the refusal.
    if (c.intoFile == Stream::Out) {
      EXPECT_EQ(ReadFile(printed), "");
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::is_symlink(gone));
  }
}

// --- Output nobody reads -----------------------------------------------------------

TEST(RunOutput, AClosedOutputStopsThePrintingNeverTheUpgrade) {
  SampleImageCopy images;
  Scratch temporary;
  kvsim::Instrument sim;
  sim.Start();
  UtilityStart start;
  // As `... | head -1` once head has gone: every write to stdout fails.
  start.inChild = [] {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(99);
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
  };
  start.environment = {{"TMPDIR", QString::fromStdString(temporary.Path())},
                       {"XDG_RUNTIME_DIR", QString::fromStdString(temporary / "runtime")}};
  const UtilityResult result = RunUtility(RunArguments(images.Path()), {sim.SlavePath()}, 60s, start);
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  kv::testing::ExpectSampleImagesStored(sim);
  // The copies of the image files went with the run.
  for (const auto& entry : fs::directory_iterator(temporary.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind("kv7143-upgrade", 0), 0u) << entry.path();
  }
}

// A terminal whose output is held back, as Ctrl+S holds it.
class PausedTerminal {
 public:
  PausedTerminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
    ::tcflow(slave_, TCOOFF);
  }
  ~PausedTerminal() {
    ::close(master_);
    ::close(slave_);
  }
  UtilityStart AsOutput() const {
    UtilityStart start;
    const int slave = slave_;
    start.inChild = [slave] { ::dup2(slave, STDOUT_FILENO); };
    return start;
  }
  // Ctrl+Q: what waited is shown, and read away so that nothing waits.
  void Resume() {
    ::tcflow(slave_, TCOON);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    draining_ = true;
  }
  void Drain() {
    char bytes[4096];
    while (draining_ && ::read(master_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool draining_ = false;
};

TEST(RunOutput, APausedTerminalHoldsUpNeitherTheDialogueNorCtrlC) {
  using Summary = kvsim::SessionSummary;
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Ctrl+C while paused" : "paused through the whole run");
    SampleImageCopy images;
    kvsim::SimOptions options;
    options.startInLoader = true;
    options.baud = kv::upgrade::kLineBaud;  // long enough to be caught in the transfer
    kvsim::Instrument sim(options);
    sim.Start();
    PausedTerminal terminal;
    UtilityProcess run(RunArguments(images.Path()), {sim.SlavePath()}, terminal.AsOutput());
    if (cancel) {
      ASSERT_TRUE(sim.WaitFor([](const Summary& s) { return s.app.frames >= 20; }, 60s));
      run.Signal(SIGINT);
      // The run stops sending while the terminal still holds its output.
      ASSERT_TRUE(sim.WaitFor([](const Summary& s) { return s.awaitingCommand; }, 30s));
      const int frames = sim.Summary().app.frames + sim.Summary().data.frames;
      EXPECT_FALSE(sim.WaitFor(
          [frames](const Summary& s) { return s.app.frames + s.data.frames > frames; }, 1500ms));
    } else {
      EXPECT_TRUE(sim.WaitForReset(60s)) << "the dialogue waited for the terminal";
    }
    terminal.Resume();
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until;) {
      terminal.Drain();
      if (run.WaitForEnd(100ms)) break;
    }
    const UtilityResult result = run.Finish(1s);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, cancel ? 8 : 0) << result.err;
    if (!cancel) kv::testing::ExpectSampleImagesStored(sim);
  }
}

// --- Image files that are no files ------------------------------------------------------

TEST(RunImages, WhatIsNoRegularFileIsCalledSo) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"a directory", [](const std::string& path) { fs::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleImageCopy images;
    const std::string path = images.Path() + "/Appflash.hex";
    fs::remove(path);
    c.make(path);
    kvsim::Instrument sim;
    sim.Start();
    const UtilityResult result = RunUtility(RunArguments(images.Path()), {sim.SlavePath()}, 30s);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 6) << result.err;
    EXPECT_TRUE(Contains(result.err, "error: Cannot open the file " + path + ".\n"
                                     "  It is not a regular file.\n"))
        << result.err;
  }
}

}  // namespace
