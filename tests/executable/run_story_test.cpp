// What a command-line run tells its user and support: the device, the
// instrument and what will be programmed, the outcome with its time; an
// identification that never touches the loader; a trace that says what ran
// and reads as the dialogue, under any locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "comma_locale.h"
#include "kvsim/instrument.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "trace_text.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::ReadFile;
using kv::testing::RunArguments;
using kv::testing::RunUtility;
using kv::testing::SampleImageCopy;
using kv::testing::TempPath;
using kv::testing::UtilityResult;
using kv::testing::UtilityStart;
using kvsim::SimOptions;
namespace fs = std::filesystem;

// The simulator keeps its default options, which stand for an instrument at version 2.14 with
// chemistry set 34. Both image files are therefore due, and the run passes through each message of
// a full upgrade.
TEST(RunStory, ARunTellsTheDeviceTheInstrumentWhatItProgramsAndTheOutcome) {
  SampleImageCopy images;
  kvsim::Instrument sim;
  sim.Start();
  const UtilityResult result =
      RunUtility({"--run", "--port", "1", "--images", QString::fromStdString(images.Path())},
                 {sim.SlavePath()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // A successful run leaves stderr empty, so a script may take any text there as a sign that
  // something needs attention.
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(kv::test::InOrder(
      result.out, {"Opened port 1 (" + sim.SlavePath() + ")\n", "Checking for instrument...\n",
                   "Instrument: KV/7143 V2.14 (software 2.14, chemistry set 34)\n",
                   "To program: Appflash.hex, Programs.hex\n", "Switching to program mode...\n",
                   "Programming successful!\n", "Outcome: programmed (exit code 0) after "}));
  // The outcome is the last thing printed, with its duration in seconds to one decimal, for
  // example "after 12.3 s" and a newline.
  EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(after \d+\.\d s\n$)"))) << result.out;
}

// --- --identify ---------------------------------------------------------------------

TEST(RunIdentify, TellsWhetherAnUpgradeIsDueAndNeverTouchesTheLoader) {
  // Each case edits a default set of simulator options, so its lambda names only what differs from
  // an instrument that needs both files.
  struct Case {
    const char* name;
    std::function<void(SimOptions&)> instrument;
    int exitCode;
    std::string says;  // on stdout, or on stderr for an exit code above 0
  };
  const Case cases[] = {
      {"both due", [](SimOptions&) {}, 0, "To program: Appflash.hex, Programs.hex\n"},
      {"chemistry due", [](SimOptions& o) { o.version = "2.15"; }, 0, "To program: Programs.hex\n"},
      {"in its loader", [](SimOptions& o) { o.startInLoader = true; }, 0,
       "Instrument: waiting in its loader"},
      {"current",
       [](SimOptions& o) {
         // Both values have to change for exit code 3. With version 2.15 alone, as in the
         // "chemistry due" case, Programs.hex is still to be programmed and the exit code is 0.
         o.version = "2.15";
         o.chemistrySet = "35";
       },
       3, "note: This instrument does not require an upgrade."},
      {"not a KV/7143", [](SimOptions& o) { o.model = "KV/7134"; }, 4,
       "error: The instrument is not a KV/7143."},
      {"silent", [](SimOptions& o) { o.silentAt = kvsim::EventPoint{}; }, 5,
       "error: No connection to instrument."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions options;
    // The options must be complete before the simulator is built from them. Each case has its own
    // simulator, so the transcript and the erase counts below belong to that case alone.
    c.instrument(options);
    kvsim::Instrument sim(options);
    sim.Start();
    // The device named directly: no port map at all.
    const UtilityResult result =
        RunUtility({"--identify", "--port", QString::fromStdString(sim.SlavePath())}, {});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    // The exit code picks the stream: what is due goes to stdout with code 0, while the note of
    // code 3 and the errors of codes 4 and 5 go to stderr.
    EXPECT_TRUE(Contains(c.exitCode == 0 ? result.out : result.err, c.says))
        << result.out << result.err;
    for (const auto& entry : sim.Transcript()) {
      EXPECT_FALSE(entry.kind == kvsim::EntryKind::kCommand && entry.text == "$LDR")
          << "the instrument was switched to its loader";
    }
    // Neither memory may have been erased. This holds for the instrument already waiting in its
    // loader too, where an erase would need no $LDR first.
    EXPECT_EQ(sim.Summary().app.erases + sim.Summary().data.erases, 0);
  }
}

// --- The trace ------------------------------------------------------------------------

TEST(RunTrace, SaysWhatRanReadsAsTheDialogueAndEndsWithTheOutcome) {
  SampleImageCopy images;
  SimOptions options;
  options.fragmentation.size = 1;  // every reply byte by byte, as on a slow line
  options.fragmentation.gap = 200us;
  kvsim::Instrument sim(options);
  sim.Start();
  const std::string trace = TempPath("kv7143-trace");
  UtilityStart start;
  // A locale that writes a decimal comma.
  const kv::test::CommaLocale comma;
  // Without such a locale the run would write decimal points anyway, and the checks on the number
  // format would prove nothing.
  if (comma.Name().empty()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // LOCPATH makes the C library of the started program look for locales in this directory, and
  // LC_ALL overrides the other locale variables it may inherit.
  start.environment = {{"LOCPATH", QString::fromStdString(comma.Directory())},
                       {"LC_ALL", QString::fromStdString(comma.Name())}};
  const UtilityResult result =
      RunUtility({"--run", "--port", "1", "--images", QString::fromStdString(images.Path()),
                  "--trace", QString::fromStdString(trace)},
                 {sim.SlavePath()}, 60s, start);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string text = ReadFile(trace);
  // The text is already in memory, so the file can go now and a failed expectation below does not
  // leave it behind.
  fs::remove(trace);

  const std::string app = images.Path() + "/Appflash.hex";
  const std::string data = images.Path() + "/Programs.hex";
  // The frame lines also pin the addressing: frames advance by 32 bytes, so frame 256 lies 255 *
  // 32 = 8160 = 0x1FE0 past the first, at 0x00011FE0. Sizes and hashes are computed from the image
  // files after the run, so they also show that the run left those files as they were.
  EXPECT_TRUE(kv::test::InOrder(
      text, {"# kv7143-upgrade 2.15: dialogue with the instrument\n", "# started   ",
             "# command   kv7143-upgrade --run --port 1 --images " + images.Path() + " --trace " +
                 trace + "\n",
             "# port      port 1 (" + sim.SlavePath() + ")", "# seconds   what",
             // The bytes the run copied at its Start, and sends.
             "image     " + app + ": " + std::to_string(fs::file_size(app)) + " bytes, sha256 " +
                 kv::test::FileSha256(app) + "\n",
             "image     " + data + ": " + std::to_string(fs::file_size(data)) + " bytes, sha256 " +
                 kv::test::FileSha256(data) + "\n",
             "sent      frame 1 at 0x00010000: 25 00 01 00 00 ",
             "sent      frame 256 at 0x00011FE0: ", "sent      end marker 00 (1 byte)\n",
             "# outcome   programmed, exit code 0\n"}));
  // The start time carries a numeric UTC offset, as in 2024-05-06T07:08:09+02:00; a time without
  // one would not match.
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(# started   \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\n)")));
  std::istringstream lines(text);
  int replies = 0;
  for (std::string line; std::getline(lines, line);) {
    // Header and outcome lines start with '#' and carry no time. Every other line must begin with
    // an 11-character time column, padded on the left: six decimals and the point leave four
    // places for whole seconds, as in "   1.234567".
    if (line.empty() || line[0] == '#') continue;
    // Seconds with a decimal point, whatever the locale.
    EXPECT_TRUE(std::regex_match(line.substr(0, 11), std::regex(R"( *\d+\.\d{6})"))) << line;
    // One line per reply, however its bytes came.
    if (line.find(" received  \"") != std::string::npos) {
      ++replies;
      // The trace writes a reply's newline as a backslash and an n, so the last three characters
      // are those two and the closing quote. A reply logged in pieces would give lines that lack
      // this ending.
      EXPECT_EQ(line.substr(line.size() - 3), "\\n\"") << line;
    }
  }
  // The loop checks only the reply lines it finds, so without this lower bound a trace that had
  // none would pass.
  EXPECT_GT(replies, 400);
  // The duration on stdout keeps its decimal point under the comma locale as well; "after 3,2 s"
  // would fail here.
  EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(after \d+\.\d s\n$)"))) << result.out;
}

// No simulator is needed, since the port is given as a path that does not exist. The trace still
// has to hold the port, the reason and the outcome, so that it explains a run that never reached
// an instrument.
TEST(RunTrace, APortThatCannotBeOpenedIsInTheTrace) {
  SampleImageCopy images;
  const std::string trace = TempPath("kv7143-trace");
  const UtilityResult result =
      RunUtility({"--run", "--port", "/nonexistent/tty", "--images",
                  QString::fromStdString(images.Path()), "--trace", QString::fromStdString(trace)},
                 {});
  EXPECT_EQ(result.exitCode, 5) << result.err;
  const std::string text = ReadFile(trace);
  fs::remove(trace);
  EXPECT_TRUE(kv::test::InOrder(text, {"# port      /nonexistent/tty\n",
                                       "error     The selected serial port is not available. ",
                                       "# outcome   the port could not be opened, exit code 5\n"}));
}

}  // namespace
