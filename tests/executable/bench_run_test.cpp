// A service bench's use of the command line: several instruments in one
// run, the run told as JSON Lines, a record per instrument, a wait for the
// instrument to be plugged in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogue_steps.h"
#include "kvsim/instrument.h"
#include "run_words.h"
#include "sample_images.h"
#include "sample_memory.h"
#include "utility_process.h"

namespace {

using namespace std::chrono_literals;
using kv::testing::Contains;
using kv::testing::ReadFile;
using kv::testing::RunUtility;
using kv::testing::SampleImageCopy;
using kv::testing::Scratch;
using kv::testing::UtilityResult;
using kvsim::SimOptions;

// Every line of `text` as a JSON object; a line that is none fails the test.
std::vector<QJsonObject> JsonLines(const std::string& text) {
  // Holds one entry for each line read, in the order printed, so callers can rely on back() being
  // the last event and on the size being the number of lines. Empty text gives an empty vector.
  std::vector<QJsonObject> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    // The expectation does not stop the test, so a line that fails to parse still adds an empty
    // object below. Its fields then read as empty strings or 0 in the callers' checks.
    EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << line;
    objects.push_back(document.object());
  }
  return objects;
}

// The last "outcome" event of each port.
std::map<std::string, QJsonObject> Outcomes(const std::vector<QJsonObject>& events) {
  std::map<std::string, QJsonObject> outcomes;
  for (const QJsonObject& event : events) {
    // toInt() gives 0 for a missing field, so an event without a schema number fails here as well
    // as one with another number.
    EXPECT_EQ(event["schema"].toInt(), 1);
    EXPECT_TRUE(event.contains("port"));
    if (event["event"].toString() == "outcome") {
      // Assigning, rather than inserting, lets a later outcome of the same port replace an earlier
      // one.
      outcomes[event["port"].toString().toStdString()] = event;
    }
  }
  return outcomes;
}

// Runs three instruments in one process, each starting in a different condition: one with old
// software, one already waiting in its loader, and one that refuses a record of the application
// image. The first two must be programmed in full although the third fails.
TEST(BenchRun, SeveralInstrumentsAtOnceNoneStoppingTheOthers) {
  SampleImageCopy images;
  Scratch scratch;
  std::filesystem::create_directory(scratch / "traces");
  SimOptions current;
  // 2.10 is behind the 2.15 release, so this instrument is due for programming despite the
  // variable's name.
  current.version = "2.10";
  SimOptions inLoader;
  inLoader.startInLoader = true;
  SimOptions refusing;
  refusing.refusedFrames = {{kvsim::Phase::kApplication, 3}};
  kvsim::Instrument first(current);
  kvsim::Instrument second(inLoader);
  kvsim::Instrument third(refusing);
  first.Start();
  second.Start();
  third.Start();

  // A port number picks a device by its place in the list at the end of the call: port 1 is the
  // first path, port 3 the last.
  const UtilityResult result =
      RunUtility({"--run", "-p", "1", "-p", "2", "--port", "3", "--images",
                  QString::fromStdString(images.Path()), "--json", "--trace",
                  QString::fromStdString(scratch / "traces"), "--log",
                  QString::fromStdString(scratch / "bench.jsonl")},
                 {first.SlavePath(), second.SlavePath(), third.SlavePath()}, 120s);
  // The instrument's failure is the most serious outcome.
  EXPECT_EQ(result.exitCode, 7) << result.err;
  kv::testing::ExpectSampleImagesStored(first);
  kv::testing::ExpectSampleImagesStored(second);

  const auto outcomes = Outcomes(JsonLines(result.out));
  // Stops the test here when a port has no outcome, before the at() calls below could throw.
  ASSERT_EQ(outcomes.size(), 3u) << result.out;
  EXPECT_EQ(outcomes.at("port 1")["exit_code"].toInt(), 0);
  EXPECT_EQ(outcomes.at("port 1")["instrument"].toString(), "programmed");
  EXPECT_EQ(outcomes.at("port 2")["instrument"].toString(), "programmed");
  EXPECT_EQ(outcomes.at("port 3")["exit_code"].toInt(), 7);
  // The refusal comes after the application erase and before any reset, so the instrument is still
  // in its loader when its run ends.
  EXPECT_EQ(outcomes.at("port 3")["instrument"].toString(), "in-loader");
  // The story and the table go to stderr, each line of a port named.
  EXPECT_TRUE(Contains(result.err, "port 3: error: ")) << result.err;
  EXPECT_TRUE(Contains(result.err, "Exit code 7")) << result.err;

  for (const char* name : {"port-1.trace", "port-2.trace", "port-3.trace"}) {
    EXPECT_TRUE(Contains(ReadFile(scratch / "traces/" + name), "exit code")) << name;
  }
  const auto records = JsonLines(ReadFile(scratch / "bench.jsonl"));
  ASSERT_EQ(records.size(), 3u);
  for (const QJsonObject& record : records) {
    EXPECT_FALSE(record["host"].toString().isEmpty());
    // Holds for the refusing instrument too: a run copies both image files before it sends
    // anything, so its record lists both even though it stopped in the first.
    EXPECT_EQ(record["images"].toArray().size(), 2);
  }
}

TEST(BenchRun, EveryEndingIsReadableJson) {
  struct Case {
    const char* name;
    QStringList arguments;
    int exitCode;
  };
  // A repeated port and an unknown adapter are errors of usage (2), while a well-formed path with
  // no device behind it counts as no connection (5).
  const Case cases[] = {
      {"a port given twice", {"--run", "-p", "1", "-p", "1", "--json"}, 2},
      {"an adapter that is not there", {"--identify", "-p", "serial:NO-SUCH-ADAPTER", "--json"}, 2},
      {"a port with no device", {"--identify", "-p", "/dev/kv7143-nowhere", "--json"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UtilityResult result = RunUtility(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const auto events = JsonLines(result.out);
    // back() on an empty vector is undefined, so a case that printed nothing must end the test
    // here.
    ASSERT_FALSE(events.empty()) << result.err;
    EXPECT_EQ(events.back()["event"].toString(), "outcome");
    EXPECT_EQ(events.back()["exit_code"].toInt(), c.exitCode);
  }
}

TEST(BenchRun, IdentifyingSeveralSucceedsWhetherOrNotAnUpgradeIsDue) {
  SimOptions due;
  SimOptions current;
  // Both the version and the chemistry set must be up to date for no upgrade to be due; an old
  // value in either could call for an image.
  current.version = "2.15";
  current.chemistrySet = "35";
  kvsim::Instrument first(due);
  kvsim::Instrument second(current);
  first.Start();
  second.Start();
  const UtilityResult result =
      RunUtility({"--identify", "-p", "1", "-p", "2"}, {first.SlavePath(), second.SlavePath()});
  // Identifying gives 0 for both answers, unlike a run on an instrument that needs nothing, which
  // exits with 3.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Contains(result.out, "upgrade due")) << result.out;
  EXPECT_TRUE(Contains(result.out, "no upgrade needed")) << result.out;
}

// The instrument's device appears while the run waits for it; another
// never does, and its wait ends on its own.
TEST(BenchRun, AWaitTakesTheInstrumentWhenItIsPluggedIn) {
  SampleImageCopy images;
  Scratch scratch;
  kvsim::Instrument sim;
  sim.Start();
  // This path does not exist yet when the utility starts; the link to the simulator is made 1.5 s
  // later, well within the 10 s wait.
  const std::string link = scratch / "ttyKV";
  // RunUtility returns only when the process has ended, so the plugging in has to happen on
  // another thread.
  std::thread plugging([&] {
    std::this_thread::sleep_for(1500ms);
    std::filesystem::create_symlink(sim.SlavePath(), link);
  });
  const UtilityResult result = RunUtility({"--run", "-p", "1", "-p", "2", "--wait", "10",
                                           "--images", QString::fromStdString(images.Path())},
                                          {link, scratch / "never-there"}, 120s);
  // The thread uses local variables by reference and must be joined before they go; destroying it
  // unjoined would terminate the test program.
  plugging.join();
  // Port 1 is programmed, but port 2 never connects, and its code 5 becomes that of the whole run.
  EXPECT_EQ(result.exitCode, 5) << result.err;
  kv::testing::ExpectSampleImagesStored(sim);
  EXPECT_TRUE(Contains(result.out, "port 1: Instrument found on port 1")) << result.out;
  EXPECT_TRUE(Contains(result.err, "port 2: error: No instrument answered on port 2"))
      << result.err;
}

}  // namespace

namespace {

// After the reset the new software must answer and report this release:
// an instrument whose new software did not start is found out.
TEST(BenchRun, VerifyFindsTheNewSoftwareOrSaysItIsNotThere) {
  struct Case {
    const char* name;
    bool keepOld;
    int exitCode;
    const char* instrument;
  };
  const Case cases[] = {
      {"the new software answers", false, 0, "verified"},
      {"the old software still runs", true, 9, "programmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Images and simulator are made anew for each case, so the second does not start with an
    // instrument the first has already programmed.
    SampleImageCopy images;
    SimOptions options;
    options.keepOldSoftware = c.keepOld;
    kvsim::Instrument sim(options);
    sim.Start();
    const UtilityResult result = RunUtility({"--run", "-p", "1", "--verify", "--json", "--images",
                                             QString::fromStdString(images.Path())},
                                            {sim.SlavePath()}, 120s);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const auto events = JsonLines(result.out);
    const auto outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.count("port 1"), 1u) << result.out;
    EXPECT_EQ(outcomes.at("port 1")["instrument"].toString(), c.instrument);
    // The identification after the reset, with what the instrument reports now.
    const auto after = std::find_if(events.begin(), events.end(), [](const QJsonObject& event) {
      return event["event"].toString() == "identification" && event["stage"].toString() == "check";
    });
    ASSERT_NE(after, events.end()) << result.out;
    // The old software reports 2.14 even though programming succeeded, which is why that case ends
    // with 9 and "programmed" instead of "verified".
    EXPECT_EQ((*after)["version"].toString(), c.keepOld ? "2.14" : "2.15");
  }
}

// An adapter that holds every reply back 16 ms is said once, with a
// whole run's time that comes true.
TEST(BenchRun, ASlowAdapterIsSaidWithWhatTheRunWillTake) {
  SampleImageCopy images;
  SimOptions options;
  options.baud = 115200;
  // Each record waits for its reply, so the delay adds up: the sample images hold 256 and 132
  // records, and 388 replies held back 16 ms each take about 6.2 s.
  options.replyDelay = 16ms;
  kvsim::Instrument sim(options);
  sim.Start();
  const UtilityResult result =
      RunUtility({"--run", "-p", "1", "--json", "--images", QString::fromStdString(images.Path())},
                 {sim.SlavePath()}, 180s);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto events = JsonLines(result.out);
  int warnings = 0;
  double estimate = 0;
  for (const QJsonObject& event : events) {
    if (event["event"].toString() != "warning") continue;
    ++warnings;
    // Checked for each warning, so a warning of another kind fails the test as well as raising the
    // count.
    EXPECT_EQ(event["kind"].toString(), "slow-adapter");
    EXPECT_NEAR(event["delay_ms"].toDouble(), 16.0, 3.0);
    estimate = event["estimated_seconds"].toDouble();
  }
  EXPECT_EQ(warnings, 1) << result.out;
  EXPECT_TRUE(Contains(result.err, "Latency Timer")) << result.err;
  const double took = Outcomes(events).at("port 1")["seconds"].toDouble();
  // The tolerance is 15% of the measured time: a run that took 20 s accepts estimates from 17 to
  // 23 s. Without a warning the estimate stays 0 and fails here too.
  EXPECT_NEAR(estimate, took, took * 0.15) << "estimated " << estimate << " s, took " << took;
}

}  // namespace
