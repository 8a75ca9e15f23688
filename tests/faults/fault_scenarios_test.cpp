// Fault injection end to end: the production wiring against the simulated
// instrument over a pseudo-terminal, with the line vanishing, stalling,
// carrying noise or splitting replies, the user cancelling, and the image
// files changing between runs. Every scenario is one test of the suite
// FaultScenario; they run side by side before the first of them reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_waits.h"
#include "line_settings.h"
#include "run_texts.h"
#include "sample_images.h"
#include "scenario.h"
#include "scenario_runner.h"
#include "upgrade_state.h"

namespace kv::faults {
namespace {

using namespace std::chrono_literals;
using kvsim::EventPoint;
using kvsim::Phase;
using namespace kv::upgrade;

constexpr char kSuiteName[] = "FaultScenario";
constexpr std::size_t kDefaultParallel = 12;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

EventPoint Command(int number) { return {EventPoint::Kind::kCommand, Phase::kApplication, number}; }
EventPoint Frame(Phase phase, int number) { return {EventPoint::Kind::kFrame, phase, number}; }
EventPoint Marker(Phase phase, int number) { return {EventPoint::Kind::kMarker, phase, number}; }

// Records of 32 data bytes in the sample images.
int Records(const kv::testing::SampleBlock& block) {
  return static_cast<int>((kv::testing::SampleData(block.file).size() + 31) / 32);
}

int AppFrames() { return Records(kv::testing::kSampleApplication); }
int DataFrames() {
  int frames = 0;
  for (const auto& block : kv::testing::kSampleChemistry) frames += Records(block);
  return frames;
}

kvsim::SimOptions Instrument(bool inLoader) {
  kvsim::SimOptions options;
  options.startInLoader = inLoader;
  return options;
}

Scenario Make(std::string name, kvsim::SimOptions sim, std::vector<Run> runs) {
  Scenario scenario;
  scenario.name = std::move(name);
  scenario.sim = std::move(sim);
  scenario.runs = std::move(runs);
  return scenario;
}

// One press of Start on unchanged files.
std::vector<Run> Once(Ending ending, std::optional<CancelMoment> cancel = std::nullopt) {
  return {{FileChange::kNone, std::move(ending), cancel}};
}

// A moment of the dialogue at which a fault can strike, and the state the
// product then waits in. An instrument in its application is counted from
// the probe: probe 1, IID 2, $PID 3, $LDR 4, wake-up 5; one already in its
// loader: probe 1, AE 2, AP 3, DE 4, DP 5, RS 6.
struct FaultPoint {
  std::string name;
  bool inLoader;
  EventPoint at;
  int state;
};

std::vector<FaultPoint> FaultPoints() {
  const int appFrames = AppFrames();
  const int dataFrames = DataFrames();
  const int dataBlocks = static_cast<int>(std::size(kv::testing::kSampleChemistry));
  return {
      {"Probe", false, Command(1), usWaitPrompt},
      {"Identification", false, Command(2), usWaitModel},
      {"ChemistrySet", false, Command(3), usWaitChemSet},
      // Silence after "$LDR" is expected; the wake-up then goes unanswered.
      {"SwitchToLoader", false, Command(4), usWaitLoader},
      {"WakeUp", false, Command(5), usWaitLoader},
      {"EraseApp", true, Command(2), usEraseApp},
      {"ProgramApp", true, Command(3), usProgramApp},
      {"FirstAppFrame", true, Frame(Phase::kApplication, 1), usProgramApp},
      {"MiddleAppFrame", true, Frame(Phase::kApplication, appFrames / 2), usProgramApp},
      {"LastAppFrame", true, Frame(Phase::kApplication, appFrames), usProgramApp},
      {"AppEndMarker", true, Marker(Phase::kApplication, 1), usProgramApp},
      {"EraseData", true, Command(4), usEraseData},
      {"ProgramData", true, Command(5), usProgramData},
      {"FirstDataFrame", true, Frame(Phase::kData, 1), usProgramData},
      {"MiddleDataFrame", true, Frame(Phase::kData, dataFrames / 2), usProgramData},
      {"LastDataFrame", true, Frame(Phase::kData, dataFrames), usProgramData},
      {"FirstDataMarker", true, Marker(Phase::kData, 1), usProgramData},
      {"LastDataMarker", true, Marker(Phase::kData, dataBlocks), usProgramData},
      {"Reset", true, Command(6), usReset},
  };
}

bool IsVerdictWait(const FaultPoint& point) { return point.at == Marker(Phase::kApplication, 1); }

// What a run that ends at the point has left in the instrument, as the
// engine must tell it: nothing changed before "$LDR", everything written
// once "RS" is out.
InstrumentCondition LeftAt(const FaultPoint& point) {
  if (point.state == usReset) return InstrumentCondition::Unconfirmed;
  if (!point.inLoader && point.state <= usWaitChemSet) return InstrumentCondition::Untouched;
  return InstrumentCondition::InLoader;
}

// The instrument falls silent at the point: the product gives up after its
// response timeout. At the application's end marker that is the verdict's
// wait, the one scenario that waits so long. At the reset, everything has been
// written and accepted, and only the reset's answer is missing.
void AddStalls(std::vector<Scenario>& table) {
  for (const auto& point : FaultPoints()) {
    auto scenario = Make("StallAt" + point.name, Instrument(point.inLoader),
                         Once(Leaving(NoConnection(point.state), LeftAt(point))));
    scenario.sim.silentAt = point.at;
    table.push_back(std::move(scenario));
  }
  // An erase whose units come further apart than the silence the product
  // allows: a stall inside the state, after its first line.
  for (const bool application : {true, false}) {
    auto scenario =
        Make(application ? "StallInsideAppErase" : "StallInsideDataErase", Instrument(true),
             Once(NoConnection(application ? usEraseApp : usEraseData)));
    (application ? scenario.sim.appErase : scenario.sim.dataErase).unitTime =
        std::chrono::milliseconds(kCommandReplyWaitMs) + 500ms;
    table.push_back(std::move(scenario));
  }
}

// The device vanishes (the pseudo-terminal is closed) at the point. Not at
// the application's end marker: the product would only learn it from the
// verdict timeout, as in the stall there.
void AddVanishings(std::vector<Scenario>& table) {
  for (const auto& point : FaultPoints()) {
    if (IsVerdictWait(point)) continue;
    auto scenario = Make("VanishAt" + point.name, Instrument(point.inLoader),
                         Once(Leaving(NoConnection(point.state), LeftAt(point))));
    scenario.sim.closeAt = point.at;
    table.push_back(std::move(scenario));
  }
}

// Bytes on the line just before a reply.
void AddNoise(std::vector<Scenario>& table) {
  struct Row {
    const char* name;
    bool inLoader;
    EventPoint at;
    std::string bytes;
    int randomCount;
    Ending ending;
  };
  const std::string zeros(3, '\0');
  const Row rows[] = {
      {"BeforePrompt", false, Command(1), "xyz", 0, NoConnection(usWaitPrompt)},
      {"LineBeforeIdentification", false, Command(2), "\r\n", 0,
       Message(kNotModelMessage, usWaitModel)},
      {"ZerosBeforeChemistrySet", false, Command(3), zeros, 0, Success()},
      // Whatever arrives while the instrument restarts is dropped.
      {"BurstDuringSwitch", false, Command(4), "", 64, Success()},
      {"BeforeReady", false, Command(5), "\xFF", 0, NoConnection(usWaitLoader)},
      // An erase takes any other line for its unit count.
      {"LineBeforeAppErase", true, Command(2), "garbage\r\n", 0, Success()},
      {"BeforeProgramAppOk", true, Command(3), "!", 0,
       Message(kApplicationImage.failureMessage, usProgramApp)},
      {"ZerosBeforeAppFrameOk", true, Frame(Phase::kApplication, 50), zeros, 0, Success()},
      {"BurstBeforeAppFrameOk", true, Frame(Phase::kApplication, 100), "", 3000,
       Message(kApplicationImage.failureMessage, usProgramApp)},
      {"BeforeVerdict", true, Marker(Phase::kApplication, 1), "?", 0,
       Message(kApplicationImage.failureMessage, usProgramApp)},
      {"HighBytesBeforeDataErase", true, Command(4), "\xFF\xFF", 0, Success()},
      {"BeforeDataFrameOk", true, Frame(Phase::kData, 10), "x", 0,
       Message(kChemistryImage.failureMessage, usProgramData)},
      // More than the pseudo-terminal holds at once.
      {"LongBurstBeforeDataFrameOk", true, Frame(Phase::kData, 100), "", 6000,
       Message(kChemistryImage.failureMessage, usProgramData)},
      {"LineBeforeDataMarkerOk", true, Marker(Phase::kData, 2), "\r\n", 0,
       Message(kChemistryImage.failureMessage, usProgramData)},
      // The instrument has reset, but its answer is not a clean "OK".
      {"BeforeResetOk", true, Command(6), "x", 0,
       Leaving(NoConnection(usReset), InstrumentCondition::Unconfirmed)},
  };
  for (const auto& row : rows) {
    auto scenario =
        Make(std::string("Noise") + row.name, Instrument(row.inLoader), Once(row.ending));
    scenario.sim.noise = kvsim::Noise{row.at, row.bytes, row.randomCount};
    table.push_back(std::move(scenario));
  }
}

// Every reply cut into pieces of 1 to 14 bytes: together every split
// position of every reply (the longest, the identification line, has 15
// bytes), from the probe to the reset. Pieces of 1 to 3 bytes split every
// record's "OK", hundreds of times a run, and come 3 ms apart; larger ones
// split only the few longer replies, the largest only the identification
// line once a run, and come 40 ms apart. Where a busy event loop still reads
// the pieces together, the runner starts the scenario again with wider gaps.
void AddSplitReplies(std::vector<Scenario>& table) {
  for (int size = 1; size <= 14; ++size) {
    auto scenario =
        Make("RepliesInPiecesOf" + std::to_string(size), Instrument(false), Once(Success()));
    scenario.sim.fragmentation = {size, size <= 3 ? 3ms : 40ms};
    scenario.expectSplitReplies = true;
    table.push_back(std::move(scenario));
  }
}

// Cancel at moments drawn from a generator with a fixed start, twice in each
// part of a run. Where the instrument would answer within a millisecond, its
// replies are slowed (150 ms between bytes, slow erase units) or it stays
// silent, so that the moment falls inside the part it is meant for.
void AddCancels(std::vector<Scenario>& table) {
  struct Window {
    const char* name;
    bool inLoader;
    int state;
    bool verdictWait;
    int maxProgress;  // > 0: at a progress position from 1 to this
    int maxDelayMs;   // else: this long at most after the state began
  };
  const Window windows[] = {
      {"CheckInstrument", false, usWaitPrompt, false, 0, 150},
      {"CheckModel", false, usWaitModel, false, 0, 1500},
      {"CheckChemSet", false, usWaitChemSet, false, 0, 250},
      // Within the restart's wait, which ends the state.
      {"SwitchMode", false, usSwitchMode, false, 0, kLoaderRestartWaitMs * 9 / 10},
      {"WaitLoader", false, usWaitLoader, false, 0, 500},
      {"EraseApp", true, usEraseApp, false, 0, 550},
      {"ProgramApp", true, usProgramApp, false, 95, 0},
      {"VerdictWait", true, usProgramApp, true, 0, 2000},
      {"EraseData", true, usEraseData, false, 0, 250},
      {"ProgramData", true, usProgramData, false, 95, 0},
      // Within the silence allowed after the reset, which ends the run.
      {"Reset", true, usReset, false, 0, kCommandReplyWaitMs * 5 / 6},
  };
  std::minstd_rand moments(7143);
  for (const auto& window : windows) {
    for (int draw = 1; draw <= 2; ++draw) {
      CancelMoment cancel{window.state, window.verdictWait, 0, 0ms};
      if (window.maxProgress > 0) {
        cancel.progress = std::uniform_int_distribution<int>(1, window.maxProgress)(moments);
      } else {
        cancel.delay = std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, window.maxDelayMs)(moments));
      }
      auto scenario = Make(std::string("CancelIn") + window.name + std::to_string(draw),
                           Instrument(window.inLoader), Once(Cancelled(), cancel));
      if (!window.inLoader) scenario.sim.fragmentation = {1, 150ms};
      // Unpaced, a phase of the sample images is over in a few milliseconds,
      // quicker than the runner looks; at the line's pace it lasts a second.
      if (window.maxProgress > 0) scenario.sim.baud = kv::upgrade::kLineBaud;
      scenario.sim.appErase.unitTime = 100ms;
      scenario.sim.dataErase.unitTime = 100ms;
      if (window.verdictWait) scenario.sim.silentAt = Marker(Phase::kApplication, 1);
      if (window.state == usReset) scenario.sim.silentAt = Command(6);
      table.push_back(std::move(scenario));
    }
  }
  // Cancel while the identification line is still coming, and Start again
  // once the rest of it waits in the port: it must not join the new run's
  // first reply. This instrument needs no upgrade, so the second run is short.
  const CancelMoment midLine{
      usWaitModel, false, 0,
      std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(moments))};
  auto again = Make("CancelThenStartAgain", Instrument(false),
                    {{FileChange::kNone, Cancelled(), midLine},
                     {FileChange::kNone,
                      Message(kNoUpgradeMessage, usWaitChemSet),
                      {},
                      2500ms}});
  again.sim.version = "2.15";
  again.sim.chemistrySet = "35";
  again.sim.fragmentation = {1, 150ms};
  table.push_back(std::move(again));
}

// A first run that succeeds, then the image files change before the next.
// The second run meets an instrument back in its application, reads the
// files through and stops before anything is erased. A file that changes
// after that, while the run goes on, is met by its phase. The instrument's new
// software never starts, so that it still wants the upgrade; each run after
// the first waits out its restart after the reset.
void AddFileChanges(std::vector<Scenario>& table) {
  const std::string appPath = std::string(kDirPlaceholder) + "/" + kApplicationImage.fileName;
  const std::string dataPath = std::string(kDirPlaceholder) + "/" + kChemistryImage.fileName;
  const std::string dataDamaged = kErrorReadingPrefix + dataPath + ".";
  const Ending cannotOpenApp =
      Message(kApplicationImage.cannotOpenPrefix + appPath + ".", usWaitChemSet);
  const Ending cannotOpenData =
      Message(kChemistryImage.cannotOpenPrefix + dataPath + ".", usWaitChemSet);
  const Run first = {FileChange::kNone, Success(), {}};
  const std::pair<const char*, std::vector<Run>> rows[] = {
      {"AppImageRemoved", {first, {FileChange::kRemoveApplication, cannotOpenApp, {}}}},
      {"AppImageLockedThenFreed",
       {first,
        {FileChange::kLockApplication, cannotOpenApp, {}},
        {FileChange::kUnlockApplication, Success(), {}}}},
      {"AppImageReplaced", {first, {FileChange::kReplaceApplication, Success(), {}}}},
      {"DataImageRemoved", {first, {FileChange::kRemoveData, cannotOpenData, {}}}},
      {"DataImageLocked", {first, {FileChange::kLockData, cannotOpenData, {}}}},
      {"DataImageCutInALine",
       {first, {FileChange::kCutData, Message(dataDamaged, usWaitChemSet), {}}}},
  };
  kvsim::SimOptions instrument = Instrument(true);
  instrument.keepOldSoftware = true;
  for (const auto& [name, runs] : rows) {
    std::vector<Run> afterRestarts = runs;
    for (auto run = afterRestarts.begin() + 1; run != afterRestarts.end(); ++run) {
      run->pause = std::chrono::ceil<std::chrono::milliseconds>(instrument.rebootTime);
    }
    table.push_back(Make(std::string("Between") + name, instrument, afterRestarts));
  }
}

// A run sends the copies it took at its Start: another program that writes
// over, cuts, extends, replaces or deletes both image files while the run goes
// on takes nothing away and adds nothing, before the files are read through,
// while the application is erased, and halfway through either transfer (of
// files too large to be read at once, so that the change lies ahead of what
// the phase has read). Each run succeeds with the memory holding the data of
// the files at Start.
void AddAlterationsDuringRuns(std::vector<Scenario>& table) {
  struct Moment {
    const char* name;
    bool inLoader;
    RunMoment when;
  };
  const Moment moments[] = {
      {"BeforeTheCheck", false, {usWaitChemSet, 0}},
      {"InTheErase", true, {usEraseApp, 0}},
      {"InTheAppTransfer", true, {usProgramApp, 50}},
      {"InTheDataTransfer", true, {usProgramData, 50}},
  };
  const std::pair<const char*, Alteration> ways[] = {
      {"Overwritten", Alteration::kOverwrite}, {"Truncated", Alteration::kTruncate},
      {"AppendedTo", Alteration::kAppend},     {"RenamedOver", Alteration::kRenameOver},
      {"Deleted", Alteration::kDelete},
  };
  for (const auto& [way, how] : ways) {
    for (const auto& moment : moments) {
      Run run{FileChange::kNone, Success(), {}};
      for (const auto file : {ImageKind::kApplication, ImageKind::kData}) {
        run.during.push_back({file, how, moment.when});
      }
      auto scenario =
          Make(std::string("Files") + way + moment.name, Instrument(moment.inLoader), {run});
      scenario.imagesPastOneRead = moment.when.progress > 0;
      table.push_back(std::move(scenario));
    }
  }
  // No copy can be made: the run ends before a byte reaches the instrument.
  Run noCopy{FileChange::kNone,
             Leaving(Message(kCannotCopyPrefix + std::string(kDirPlaceholder) + "/" +
                                 kApplicationImage.fileName + kCannotCopySuffix,
                             usIdle),
                     InstrumentCondition::Untouched),
             {}};
  noCopy.ending.detail = std::string("No file can be made in ") + kDirPlaceholder + "/";
  noCopy.received = Received{};
  auto scenario = Make("NoCopyOfTheFilesCanBeMade", Instrument(false), {noCopy});
  scenario.copiesImpossible = true;
  table.push_back(std::move(scenario));
}

// How a loader's answers can end a run, seen from both sides of the line.
void AddRunEndings(std::vector<Scenario>& table) {
  // The erase's "Failed" ends the run; what follows it in the same write is
  // no report of the erase, and nothing more goes to the instrument.
  Run failed{FileChange::kNone,
             Leaving(Message(kApplicationImage.eraseFailedMessage, usEraseApp),
                     InstrumentCondition::InLoader),
             {}};
  failed.received = Received{{"", "AE"}, 0};
  auto failedThenMore = Make("AppEraseFailedThenMoreInOneWrite", Instrument(true), {failed});
  failedThenMore.sim.appErase.reply = "\x83\r\n*\r\nFailed\r\nX\r\nOK\r\n";
  table.push_back(std::move(failedThenMore));

  // The first "OK" begins the phase, whose "AP" goes out once; the second
  // waits, and joins the answer to "AP" into a reply that is no "OK".
  Run twice{FileChange::kNone,
            Leaving(Message(kApplicationImage.failureMessage, usProgramApp),
                    InstrumentCondition::InLoader),
            {}};
  twice.received = Received{{"", "AE", "AP"}, 0};
  auto okTwice = Make("AppEraseOkTwiceInOneWrite", Instrument(true), {twice});
  okTwice.sim.appErase.reply = "\x83\r\n*\r\nOK\r\nOK\r\n";
  table.push_back(std::move(okTwice));

  // An instrument that never falls silent after "$LDR": the run gives up
  // after ten waits, sending nothing after "$LDR".
  Run endless{
      FileChange::kNone,
      Leaving(NoConnection(usSwitchMode, kLoaderRestartChatter), InstrumentCondition::InLoader),
      {}};
  endless.received = Received{{"", "IID", "$PID", "$LDR"}, 0};
  endless.lastsAtLeast =
      std::chrono::milliseconds(kLoaderRestartWaitsAllowed * kLoaderRestartWaitMs);
  auto chatterWithoutEnd = Make("ChatterWhileRestartingWithoutEnd", Instrument(false), {endless});
  chatterWithoutEnd.sim.restartChatter.every = 100ms;
  table.push_back(std::move(chatterWithoutEnd));

  // Five seconds of it: the loader is woken after a whole wait of silence,
  // and the upgrade completes.
  Run bounded{FileChange::kNone, Success(), {}};
  bounded.received = Received{{"", "IID", "$PID", "$LDR", "", "AE", "AP", "DE", "DP", "RS"},
                              AppFrames() + DataFrames()};
  auto chatterFor5s = Make("ChatterWhileRestartingFor5s", Instrument(false), {bounded});
  chatterFor5s.sim.restartChatter = {.every = 100ms, .lasting = 5s};
  table.push_back(std::move(chatterFor5s));
}

// An application image of about 30 MB: copied, sized and sent with the
// right progress (past 21,474,836 bytes read, where 32-bit arithmetic would
// fail), the user's file free for others while its copy is sent. Under the sanitizers a transfer is
// about eight times slower, so there it is cancelled early.
void AddLargeImage(std::vector<Scenario>& table) {
  auto scenario = Make("LargeAppImage", Instrument(true), Once(Success()));
  scenario.largeImage = true;
  scenario.limit = 300s;
  if (kSanitized) {
    scenario.runs = Once(Cancelled(), CancelMoment{usProgramApp, false, 3, 0ms});
  }
  table.push_back(std::move(scenario));
}

// What users do with adapters and lines: an instrument that chatters while
// the window is idle, past what the port's receive buffer holds; an adapter
// pulled between two runs, plugged back in while another program holds its
// device, then let go.
void AddAdapterFaults(std::vector<Scenario>& table) {
  auto chatter = Make("ChatterWhileIdle", Instrument(false), Once(Success()));
  chatter.sim.idleChatter = {10000, 0ms};
  table.push_back(std::move(chatter));

  Run unplugged{FileChange::kNone, NoConnection(usWaitPrompt, "/usb-KV7143-if00 is not there"), {}};
  unplugged.line = LineChange::kUnplug;
  Run held{FileChange::kNone, NoConnection(usWaitPrompt, "is held by another program"), {}};
  held.line = LineChange::kReplugHeld;
  Run released{FileChange::kNone, Success(), {}};
  released.line = LineChange::kRelease;
  auto replug = Make("ReplugBetweenRuns", Instrument(false),
                     {{FileChange::kNone, Success(), {}}, unplugged, held, released});
  replug.deviceLink = true;
  table.push_back(std::move(replug));
}

const std::vector<Scenario>& Table() {
  static const std::vector<Scenario> table = [] {
    std::vector<Scenario> rows;
    // The longest first, so that the others run while they wait.
    AddLargeImage(rows);
    AddRunEndings(rows);
    AddStalls(rows);
    AddFileChanges(rows);
    AddAlterationsDuringRuns(rows);
    AddCancels(rows);
    AddSplitReplies(rows);
    AddVanishings(rows);
    AddNoise(rows);
    AddAdapterFaults(rows);
    return rows;
  }();
  return table;
}

std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}

std::size_t Parallel() {
  const char* text = std::getenv("KV_FAULT_PARALLEL");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : kDefaultParallel;
}

class FaultScenarioTest : public ::testing::Test {
 public:
  explicit FaultScenarioTest(const Scenario& scenario) : scenario_(scenario) {}

  void TestBody() override {
    const auto found = Outcomes().find(scenario_.name);
    ASSERT_NE(found, Outcomes().end()) << "the scenario did not run";
    const Outcome& outcome = found->second;
    std::string seen;
    for (const auto& failure : outcome.failures) seen += "\n  " + failure;
    if (!seen.empty()) ADD_FAILURE() << scenario_.name << ":" << seen << "\n" << outcome.notes;
  }

 private:
  const Scenario& scenario_;
};

// Runs every scenario that the test filter lets through, before the first
// test reports, and prints the tally at the end.
class ScenarioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::vector<const Scenario*> chosen;
    const auto& unitTest = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unitTest.total_test_suite_count(); ++i) {
      const auto& suite = *unitTest.GetTestSuite(i);
      if (std::string(suite.name()) != kSuiteName) continue;
      for (int j = 0; j < suite.total_test_count(); ++j) {
        const auto& test = *suite.GetTestInfo(j);
        for (const auto& scenario : Table()) {
          if (test.should_run() && scenario.name == test.name()) chosen.push_back(&scenario);
        }
      }
    }
    Outcomes() = RunScenarios(chosen, Parallel());
  }

  void TearDown() override {
    int passed = 0;
    for (const auto& [name, outcome] : Outcomes()) passed += outcome.failures.empty() ? 1 : 0;
    std::cout << "fault scenarios: " << Outcomes().size() << " run, " << passed << " passed"
              << std::endl;
  }
};

[[maybe_unused]] const bool kRegistered = [] {
  for (const auto& scenario : Table()) {
    ::testing::RegisterTest(
        kSuiteName, scenario.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
        [&scenario]() -> ::testing::Test* { return new FaultScenarioTest(scenario); });
  }
  ::testing::AddGlobalTestEnvironment(new ScenarioEnvironment);
  return true;
}();

}  // namespace
}  // namespace kv::faults
