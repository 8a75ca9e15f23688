// Signals sent to a run: each one whose default would end the program on the
// spot (and leave an erased instrument without a word, its temporary copies
// and the port's lock file behind) cancels the run as Ctrl+C does; one that
// was ignored when the program started stays ignored, as `nohup` and a
// shell's `&` ask.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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
using kv::testing::RunArguments;
using kv::testing::SampleImageCopy;
using kv::testing::Scratch;
using kv::testing::SentAfter;
using kv::testing::UtilityProcess;
using kv::testing::UtilityResult;
using kv::testing::UtilityStart;
namespace fs = std::filesystem;

// The lock files Qt's serial port may have left for `device`, in the
// directories it puts them in (the temporary one last).
std::vector<std::string> LockFilesOf(const std::string& device, const std::string& temporary) {
  std::string name = device.substr(device.find("/dev/") == 0 ? 5 : 0);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::vector<std::string> left;
  for (const std::string directory : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks",
                                      "/var/spool/uucp", temporary.c_str()}) {
    const std::string path = directory + "/LCK.." + name;
    if (fs::exists(path)) left.push_back(path);
  }
  return left;
}

TEST(RunSignals, EachSignalThatWouldEndTheProgramCancelsTheRunUnlessIgnoredAtTheStart) {
  using Summary = kvsim::SessionSummary;
  struct Case {
    int signal;
    bool ignoredAtStart;
  };
  const Case cases[] = {
      {SIGINT, false},
      {SIGTERM, false},
      {SIGHUP, false},
      {SIGQUIT, false},
      {SIGALRM, false},
      {SIGUSR1, false},
      {SIGUSR2, false},
      // nohup ignores SIGHUP; a shell without job control starts `cmd &`
      // with SIGINT and SIGQUIT ignored; a supervisor may ignore others.
      {SIGHUP, true},
      {SIGQUIT, true},
      {SIGINT, true},
      {SIGUSR1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.signal)) +
                 (c.ignoredAtStart ? ", ignored at the start" : ""));
    SampleImageCopy images;
    Scratch temporary;
    kvsim::SimOptions options;
    options.startInLoader = true;
    options.baud = kv::upgrade::kLineBaud;  // the transfer lasts long enough to be caught in
    kvsim::Instrument sim(options);
    sim.Start();
    UtilityStart start;
    start.environment = {{"TMPDIR", QString::fromStdString(temporary.Path())}};
    if (c.ignoredAtStart) {
      start.inChild = [signal = c.signal] { ::signal(signal, SIG_IGN); };
    }
    const std::string trace = temporary / "trace.txt";
    UtilityProcess run(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                       {sim.SlavePath()}, start);
    ASSERT_TRUE(sim.WaitFor([](const Summary& s) { return s.app.frames >= 20; }, 60s));
    run.Signal(c.signal);
    const UtilityResult result = run.Finish();
    ASSERT_TRUE(result.finished);
    ASSERT_FALSE(result.crashed) << result.err;
    if (c.ignoredAtStart) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      kv::testing::ExpectSampleImagesStored(sim);
    } else {
      EXPECT_EQ(result.exitCode, 8) << result.err;
      EXPECT_EQ(SentAfter(ReadFile(trace), "event     Cancel"), 0);
      EXPECT_TRUE(
          Contains(result.err,
                   "note: The instrument is left in its loader; run again to finish the upgrade."))
          << result.err;
      EXPECT_TRUE(Contains(ReadFile(trace), "exit code 8")) << ReadFile(trace);
    }
    // The copies of the image files and the port's lock went with the run.
    for (const auto& entry : fs::directory_iterator(temporary.Path())) {
      EXPECT_NE(entry.path().filename().string().rfind("kv7143-upgrade", 0), 0u) << entry.path();
    }
    EXPECT_EQ(LockFilesOf(sim.SlavePath(), temporary.Path()), std::vector<std::string>{});
  }
}

}  // namespace
