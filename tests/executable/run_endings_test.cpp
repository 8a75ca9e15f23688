// How `--run` ends when the instrument's loader misbehaves, and what it sends
// when the image files change under it, told by the real executable: its exit
// code, what it prints, its trace, and what the simulated instrument received
// and holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kvsim/byte_text.h"
#include "kvsim/instrument.h"
#include "line_settings.h"
#include "run_texts.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "srecord_writer.h"
#include "trace_text.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::ReadFile;
using kv::testing::RunArguments;
using kv::testing::SampleImageCopy;
using kv::testing::TempPath;
using kv::testing::UtilityProcess;
using kv::testing::UtilityResult;
using kvsim::SimOptions;
namespace fs = std::filesystem;

constexpr char kLeftInLoader[] =
    "The instrument is left in its loader; run again to finish the upgrade.";
constexpr char kUnconfirmed[] =
    "Everything was written and accepted by the instrument, but it did not confirm its restart; "
    "switch it off and on, then check it with --identify.";
// An instrument at 2.14 with chemistry set 34 counts the reset as its tenth
// command: probe, IID, $PID, $LDR, wake-up, AE, AP, DE, DP, RS.
constexpr int kResetCommand = 10;
// The wait the product allows between the last byte of the restart and the
// wake-up (src/upgrade/dialogue_waits.h), and how many it sits through.
constexpr auto kRestartWait = 3000ms;
constexpr int kRestartWaits = 10;

// The bytes of every "sent" entry of a trace, as the trace shows them.
std::vector<std::string> SentEntries(const std::string& trace) {
  std::vector<std::string> sent;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string what = " sent      ";
    if (line.size() > 12 && line.compare(11, what.size(), what) == 0) {
      sent.push_back(line.substr(11 + what.size()));
    }
  }
  return sent;
}

// Every command the instrument received, as its transcript quotes them.
std::vector<std::string> Commands(const kvsim::Instrument& sim) {
  std::vector<std::string> commands;
  for (const auto& entry : sim.Transcript()) {
    if (entry.kind == kvsim::EntryKind::kCommand) commands.push_back(entry.text);
  }
  return commands;
}

std::vector<std::string> Quoted(const std::vector<std::string>& commands) {
  std::vector<std::string> quoted;
  for (const auto& command : commands) quoted.push_back(kvsim::QuoteBytes(command));
  return quoted;
}

// When the instrument recorded the first entry of `kind` beginning with
// `beginning` at `notBefore` or later; max() when it recorded none.
std::chrono::microseconds EntryAt(const kvsim::Instrument& sim, kvsim::EntryKind kind,
                                  const std::string& beginning,
                                  std::chrono::microseconds notBefore = {}) {
  for (const auto& entry : sim.Transcript()) {
    if (entry.kind == kind && entry.at >= notBefore && entry.text.rfind(beginning, 0) == 0) {
      return entry.at;
    }
  }
  return std::chrono::microseconds::max();
}

struct Ending {
  const char* name;
  std::function<void(SimOptions&)> instrument;
  int exitCode;
  std::vector<std::string> err;       // in this order on stderr
  std::vector<std::string> trace;     // in this order in the trace
  std::string lastSent;               // the trace's last "sent" entry, as it shows it
  std::vector<std::string> commands;  // every command the instrument received
  int frames;                         // record frames it received, both phases; -1: any
  std::function<void(const kvsim::Instrument&)> more;
  std::chrono::milliseconds lastsAtLeast{0};  // a wait the run must sit out
};

std::vector<Ending> Endings() {
  const std::vector<std::string> wholeRun = {"",   "IID", "$PID", "$LDR", "",
                                             "AE", "AP",  "DE",   "DP",   "RS"};
  return {
      // The erase's "Failed" ends the run; the rest of the same write is no
      // erase report, and nothing more goes out: no "AP", no frame.
      {"an erase failed, and more in the same write",
       [](SimOptions& o) {
         o.startInLoader = true;
         o.appErase.reply = "\x83\r\n*\r\nFailed\r\nX\r\nOK\r\n";
       },
       7,
       {"error: Failed to erase application.\n", std::string("note: ") + kLeftInLoader + "\n"},
       {R"(received  "Failed\r\n")", "warning   Failed to erase application.\n",
        std::string("# outcome   the instrument reported a failure, exit code 7. ") +
            kLeftInLoader + "\n"},
       R"("AE\r\n")",
       {"", "AE"},
       0,
       {}},
      // "OK" twice in one write: the first begins the phase, whose "AP" goes
      // out once; the second joins the answer to "AP", which is then no "OK".
      {"an erase said OK twice in one write",
       [](SimOptions& o) {
         o.startInLoader = true;
         o.appErase.reply = "\x83\r\n*\r\nOK\r\nOK\r\n";
       },
       7,
       {"error: Failed to program application.\n", std::string("note: ") + kLeftInLoader + "\n"},
       {R"(sent      "AP\r\n")", "warning   Failed to program application.\n",
        std::string("# outcome   the instrument reported a failure, exit code 7. ") +
            kLeftInLoader + "\n"},
       R"("AP\r\n")",
       {"", "AE", "AP"},
       0,
       {}},
      // Never silent after "$LDR": ten waits, then no connection, and nothing
      // sent after "$LDR".
      {"the instrument chatters while it should restart",
       [](SimOptions& o) { o.restartChatter.every = 100ms; },
       5,
       {"error: No connection to instrument.\n",
        std::string("  ") + kv::upgrade::kLoaderRestartChatter + "\n",
        std::string("note: ") + kLeftInLoader + "\n"},
       {R"(sent      "$LDR\r")", R"(received  "restarting\r\n")",
        std::string("warning   No connection to instrument."), kv::upgrade::kLoaderRestartChatter,
        std::string("# outcome   no connection, exit code 5. ") + kLeftInLoader + "\n"},
       R"("$LDR\r")",
       {"", "IID", "$PID", "$LDR"},
       0,
       {},
       kRestartWaits * kRestartWait},
      // Five seconds of it: the wake-up follows a whole wait of silence, and the
      // upgrade completes.
      {"the instrument chatters for 5 s while it restarts",
       [](SimOptions& o) { o.restartChatter = {.every = 100ms, .lasting = 5s}; },
       0,
       {},
       {R"(sent      "$LDR\r")", R"(received  "restarting\r\n")", R"(sent      "\r\n")",
        R"(received  "Ready\r\n")", "# outcome   programmed, exit code 0\n"},
       R"("RS\r\n")",
       wholeRun,
       -1,
       [](const kvsim::Instrument& sim) {
         kv::testing::ExpectSampleImagesStored(sim);
         const auto ldr = EntryAt(sim, kvsim::EntryKind::kCommand, "\"$LDR\"");
         const auto lastLine = EntryAt(sim, kvsim::EntryKind::kInfo, "the last of ", ldr);
         const auto wakeUp = EntryAt(sim, kvsim::EntryKind::kCommand, "\"\"", ldr);
         ASSERT_LT(lastLine, std::chrono::microseconds::max())
             << kvsim::FormatTranscript(sim.Transcript());
         EXPECT_GE(lastLine - ldr, 5s);
         EXPECT_GE(wakeUp - lastLine, kRestartWait) << kvsim::FormatTranscript(sim.Transcript());
       }},
      // The reset goes out and its answer never comes: everything was written
      // and accepted, and the user is told so, with the exit code of a lost
      // connection.
      {"the reset is never answered",
       [](SimOptions& o) {
         o.silentAt = kvsim::EventPoint{kvsim::EventPoint::Kind::kCommand,
                                        kvsim::Phase::kApplication, kResetCommand};
       },
       5,
       {"error: No connection to instrument.\n", std::string("note: ") + kUnconfirmed + "\n"},
       {R"(sent      "RS\r\n")", "warning   No connection to instrument.",
        std::string("# outcome   no connection, exit code 5. ") + kUnconfirmed + "\n"},
       R"("RS\r\n")",
       wholeRun,
       -1,
       [](const kvsim::Instrument& sim) {
         kv::testing::ExpectSampleImagesStored(sim);
         EXPECT_FALSE(sim.Summary().resetAnswered);
       }},
  };
}

TEST(RunEndings, EachEndingIsToldOnEveryChannelAndNothingIsSentAfterIt) {
  for (const Ending& ending : Endings()) {
    SCOPED_TRACE(ending.name);
    SampleImageCopy images;
    SimOptions options;
    ending.instrument(options);
    kvsim::Instrument sim(options);
    sim.Start();
    const std::string trace = TempPath("kv7143-ending");
    const auto started = std::chrono::steady_clock::now();
    const UtilityResult result = kv::testing::RunUtility(
        RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}), {sim.SlavePath()},
        90s);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string text = ReadFile(trace);
    fs::remove(trace);
    ASSERT_TRUE(result.finished) << result.out << result.err;
    EXPECT_EQ(result.exitCode, ending.exitCode) << result.out << result.err;
    EXPECT_GE(took, ending.lastsAtLeast);
    EXPECT_TRUE(kv::test::InOrder(result.err, ending.err));
    if (ending.exitCode == 0) {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_TRUE(kv::test::InOrder(result.out, {"Outcome: "}));
    EXPECT_TRUE(kv::test::InOrder(text, ending.trace));
    const std::vector<std::string> sent = SentEntries(text);
    ASSERT_FALSE(sent.empty()) << text;
    EXPECT_EQ(sent.back(), ending.lastSent) << text;

    sim.Stop();
    const std::string transcript = kvsim::FormatTranscript(sim.Transcript());
    EXPECT_EQ(Commands(sim), Quoted(ending.commands)) << transcript;
    const auto summary = sim.Summary();
    if (ending.frames >= 0) {
      EXPECT_EQ(summary.app.frames + summary.data.frames, ending.frames) << transcript;
    }
    EXPECT_EQ(summary.violations, 0) << transcript;
    if (ending.more) ending.more(sim);
  }
}

// Another program replaces Appflash.hex (a rename over it) and writes over
// Programs.hex in place while the application is being sent: the run sends
// what it copied at its Start, which its trace names by digest, and the
// instrument ends up holding the images as they were then.
TEST(RunEndings, ImageFilesChangedDuringTheTransferChangeNothingThatIsSent) {
  SampleImageCopy images;
  const std::string app = images.Path() + "/Appflash.hex";
  const std::string data = images.Path() + "/Programs.hex";
  const std::string appDigest = kv::test::FileSha256(app);
  const std::string dataDigest = kv::test::FileSha256(data);
  const auto appSize = fs::file_size(app);
  const auto dataSize = fs::file_size(data);
  SimOptions options;
  options.baud = kv::upgrade::kLineBaud;  // a line's pace: the transfer lasts about a second
  kvsim::Instrument sim(options);
  sim.Start();
  const std::string trace = TempPath("kv7143-changed");

  UtilityProcess run(RunArguments(images.Path(), {"--trace", QString::fromStdString(trace)}),
                     {sim.SlavePath()});
  ASSERT_TRUE(sim.WaitFor([](const kvsim::SessionSummary& s) { return s.app.frames >= 32; }, 30s))
      << kvsim::FormatTranscript(sim.Transcript());
  using kv::testing::DataBlock;
  using kv::testing::MadeUpBytes;
  kv::testing::WriteImage(app + ".new", {DataBlock{0x00010000, MadeUpBytes(8192, 5)}});
  fs::rename(app + ".new", app);
  kv::testing::WriteImage(data, {DataBlock{0x00200000, MadeUpBytes(4096, 6)}}, true);
  EXPECT_EQ(sim.Summary().app.markers, 0) << "the transfer was over before the files changed";

  const UtilityResult result = run.Finish(60s);
  const std::string text = ReadFile(trace);
  fs::remove(trace);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  kv::testing::ExpectSampleImagesStored(sim);
  EXPECT_NE(kv::test::FileSha256(app), appDigest);
  EXPECT_NE(kv::test::FileSha256(data), dataDigest);
  EXPECT_TRUE(kv::test::InOrder(text, {"image     " + app + ": " + std::to_string(appSize) +
                                           " bytes, sha256 " + appDigest + "\n",
                                       "image     " + data + ": " + std::to_string(dataSize) +
                                           " bytes, sha256 " + dataDigest + "\n",
                                       "# outcome   programmed, exit code 0\n"}));
}

}  // namespace
