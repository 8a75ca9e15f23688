// The instrument's dialogue, one row per scripted exchange: what the product sends, what must
// come back, and what the instrument must have recorded and stored by the end.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kvsim/byte_text.h"
#include "kvsim/instrument.h"
#include "sample_frames.h"
#include "slave_line.h"

namespace {

using kvsim::EventPoint;
using kvsim::Phase;
using kvsim::SimOptions;
using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

constexpr auto kReplyTimeout = 2000ms;
constexpr auto kSilence = 150ms;  // how long a step that is owed no reply listens
constexpr auto kTrailingQuiet = 50ms;
constexpr char kRestartRecord[] = "restarting into the loader";

// What a step waits for before it sends.
enum class Await {
  kNothing,
  // The instrument's restart into its loader is over: whatever comes sooner
  // is lost.
  kRestart,
  // The loader has given up a transfer on the line's quiet and waits for a
  // command.
  kPrompt,
  // The application answers again after the restart that follows the reset.
  kApplication,
};

struct Step {
  std::string send;
  std::string reply;  // empty: nothing may come back
  Await await = Await::kNothing;
};

struct Script {
  std::string name;
  SimOptions options;
  std::vector<Step> steps;
  int violations = 0;
  std::optional<std::string> appMemory = std::nullopt;  // lowest to highest address, gaps 0xFF
  std::optional<std::string> dataMemory = std::nullopt;
  bool reset = false;
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

SimOptions Application() {
  SimOptions options;
  options.rebootTime = 100ms;
  return options;
}

SimOptions Loader() {
  SimOptions options;
  options.startInLoader = true;
  options.rebootTime = 100ms;
  options.appErase = {.units = 3, .unitTime = 1ms};
  options.dataErase = {.units = 2, .unitTime = 1ms};
  return options;
}

template <typename Change>
SimOptions With(SimOptions options, Change change) {
  change(options);
  return options;
}

const Step kEraseApp{"AE\r\n", "\x83\r\n*\r\n*\r\n*\r\nOK\r\n"};
const Step kProgramApp{"AP\r\n", "OK\r\n"};
const Step kEraseData{"DE\r\n", "\x82\r\n*\r\n*\r\nOK\r\n"};
const Step kProgramData{"DP\r\n", "OK\r\n"};
const Step kReset{"RS\r\n", "OK\r\n"};
const std::string kAppFrame1BadSum = HexBytes("09 00 00 10 00 01 02 03 04 DD");
const std::string kDataFrame1 = HexBytes("07 00 02 00 00 11 22 C3");
const std::string kDataFrame2 = HexBytes("07 00 02 00 02 33 44 7D");
// Count 0x52 and address 53 0D 0A 00: the frame begins with the bytes of "RS\r\n".
const std::string kFrameLikeReset = "RS\r\n" + std::string(78, '\0') + "\x43";
const std::string kNoise("\0\xFF", 2);

// The application programmed and verified; a data block programmed and
// acknowledged.
const std::vector<Step> kUpgradeApp = {
    kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kMarker, "Checksum OK\r\n"}};
const std::vector<Step> kUpgradeData = {
    kEraseData, kProgramData, {kDataFrame1, "OK\r\n"}, {kMarker, "OK\r\n"}};

// The steps of each list in turn.
std::vector<Step> Steps(std::initializer_list<std::vector<Step>> lists) {
  std::vector<Step> steps;
  for (const std::vector<Step>& list : lists) steps.insert(steps.end(), list.begin(), list.end());
  return steps;
}

// After the reset's restart: what the application identifies itself with.
std::vector<Step> Reports(const std::string& idLine, const std::string& chemistrySet) {
  return {{"IID\r\n", idLine, Await::kApplication}, {"$PID\r\n", chemistrySet}};
}

EventPoint At(EventPoint::Kind kind, int number) {
  return EventPoint{kind, Phase::kApplication, number};
}

const std::vector<Script> kScripts = {
    // Application mode.
    {.name = "probe", .options = Application(), .steps = {{"\r\n", "?\r\n"}}},
    {.name = "identification",
     .options = Application(),
     .steps = {{"IID\r\n", "KV/7143 V2.14\r\n"}}},
    {.name = "identification_of_given_model_and_version",
     .options = With(Application(), [](SimOptions& o) { o.model = "KV/7150", o.version = "1.05"; }),
     .steps = {{"IID\r\n", "KV/7150 V1.05\r\n"}}},
    {.name = "whole_identification_line",
     .options = With(Application(),
                     [](SimOptions& o) { o.idLine = "KV/7143 Software Version x2.15\r\n"; }),
     .steps = {{"IID\r\n", "KV/7143 Software Version x2.15\r\n"}}},
    {.name = "chemistry_set",
     .options = With(Application(), [](SimOptions& o) { o.chemistrySet = "35"; }),
     .steps = {{"$PID\r\n", "35\r\n"}}},
    {.name = "lf_after_cr_belongs_to_the_command",
     .options = Application(),
     .steps = {{"IID\r", "KV/7143 V2.14\r\n"}, {"\n\r\n", "?\r\n"}}},
    {.name = "unknown_command",
     .options = Application(),
     .steps = {{"AE\r\n", "?\r\n"}},
     .violations = 1},
    {.name = "mode_switch_is_silent_and_loses_input_while_restarting",
     .options = Application(),
     .steps = {{"$LDR\rIID\r\n", ""}, {"\r\n", "Ready\r\n", Await::kRestart}},
     .violations = 1},

    // Loader commands.
    {.name = "loader_probe", .options = Loader(), .steps = {{"\r\n", "Ready\r\n"}}},
    {.name = "application_erase", .options = Loader(), .steps = {kEraseApp}},
    {.name = "data_erase", .options = Loader(), .steps = {kEraseData}},
    {.name = "erase_without_units",
     .options = With(Loader(), [](SimOptions& o) { o.appErase.units = 0; }),
     .steps = {{"AE\r\n", "\x80\r\nOK\r\n"}}},
    {.name = "failed_erase",
     .options = With(Loader(), [](SimOptions& o) { o.dataErase.fail = true; }),
     .steps = {{"DE\r\n", "\x82\r\n*\r\n*\r\nFailed\r\n"}}},
    // The given answer in place of the report; the memory is erased all the
    // same, so that the phase after it is no breach.
    {.name = "erase_answered_with_given_bytes",
     .options = With(Loader(), [](SimOptions& o) { o.appErase.reply = "Failed\r\nX\r\nOK\r\n"; }),
     .steps = {{"AE\r\n", "Failed\r\nX\r\nOK\r\n"}, kProgramApp, {kAppFrame1, "OK\r\n"}},
     .appMemory = HexBytes("01 02 03 04")},

    // Application programming.
    {.name = "application_frames_verified",
     .options = Loader(),
     .steps = {kEraseApp,
               kProgramApp,
               {kAppFrame1, "OK\r\n"},
               {kAppFrame2, "OK\r\n"},
               {kMarker, "Checksum OK\r\n"}},
     .appMemory = kAppFrames12Memory},
    {.name = "bad_checksum_refused_and_verdict_negative",
     .options = Loader(),
     .steps = {kEraseApp,
               kProgramApp,
               {kAppFrame1BadSum, "Failed\r\n"},
               {kMarker, "Checksum Error\r\n"}},
     .violations = 1,
     .appMemory = ""},
    {.name = "frame_refused_on_purpose",
     .options = With(Loader(),
                     [](SimOptions& o) {
                       o.refusedFrames = {{Phase::kApplication, 2}};
                     }),
     .steps = {kEraseApp,
               kProgramApp,
               {kAppFrame1, "OK\r\n"},
               {kAppFrame2, "Failed\r\n"},
               {kMarker, "Checksum Error\r\n"}},
     .appMemory = HexBytes("01 02 03 04")},
    {.name = "frame_too_short_for_an_address",
     .options = Loader(),
     .steps = {kEraseApp, kProgramApp, {HexBytes("03 00 00 10"), "Failed\r\n"}},
     .violations = 1},
    {.name = "negative_verdict_on_purpose",
     .options = With(Loader(), [](SimOptions& o) { o.negativeVerdict = true; }),
     .steps = {kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kMarker, "Checksum Error\r\n"}}},
    {.name = "frame_written_twice",
     .options = Loader(),
     .steps = {kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kAppFrame1, "OK\r\n"}},
     .violations = 1},
    {.name = "programming_without_erase",
     .options = Loader(),
     .steps = {kProgramApp, {kAppFrame1, "OK\r\n"}},
     .violations = 1},
    {.name = "erase_empties_memory",
     .options = Loader(),
     .steps =
         {kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kMarker, "Checksum OK\r\n"}, kEraseApp},
     .appMemory = ""},

    // Data programming: blocks, each closed by a marker, and the reset after the last.
    {.name = "data_blocks_then_reset",
     .options = Loader(),
     .steps = {kEraseData,
               kProgramData,
               {kDataFrame1, "OK\r\n"},
               {kMarker, "OK\r\n"},
               {kDataFrame2, "OK\r\n"},
               {kMarker, "OK\r\n"},
               kReset,
               {"\r\n", "?\r\n", Await::kApplication}},
     .dataMemory = HexBytes("11 22 33 44"),
     .reset = true},
    {.name = "frame_that_starts_like_the_reset",
     .options = Loader(),
     .steps = {kEraseData, kProgramData, {kFrameLikeReset, "OK\r\n"}, {kMarker, "OK\r\n"}, kReset},
     .dataMemory = std::string(77, '\0'),
     .reset = true},
    {.name = "reset_inside_a_block",
     .options = Loader(),
     .steps = {kEraseData, kProgramData, {kDataFrame1, "OK\r\n"}, kReset},
     .violations = 1,
     .dataMemory = HexBytes("11 22"),
     .reset = true},

    // A transfer the sender abandons (a Cancel between records, or inside one
    // whose rest it never sends): once the line has been quiet for the loader's
    // quiet time, the loader gives the transfer and any cut record up and is back
    // at its prompt, where the next run begins anew.
    {.name = "abandoned_transfer_then_the_prompt",
     .options = Loader(),
     .steps = {kEraseApp,
               kProgramApp,
               {kAppFrame1, "OK\r\n"},
               {"\r\n", "Ready\r\n", Await::kPrompt},
               kEraseApp,
               kProgramApp,
               {kAppFrame1, "OK\r\n"},
               {kAppFrame2, "OK\r\n"},
               {kMarker, "Checksum OK\r\n"}},
     .appMemory = kAppFrames12Memory},
    {.name = "cut_record_given_up_then_the_prompt",
     .options = Loader(),
     .steps = {kEraseData,
               kProgramData,
               {kDataFrame1, "OK\r\n"},
               {kDataFrame2.substr(0, 4), ""},
               {"\r\n", "Ready\r\n", Await::kPrompt},
               kEraseData,
               kProgramData,
               {kDataFrame1, "OK\r\n"},
               {kDataFrame2, "OK\r\n"},
               {kMarker, "OK\r\n"},
               kReset},
     .dataMemory = HexBytes("11 22 33 44"),
     .reset = true},
    // A CR LF sooner than the quiet time is a record's first bytes (a count of
    // 0x0D): no answer, and the loader's quiet time counts from it.
    {.name = "cr_lf_sooner_than_the_quiet_time_starts_a_record",
     .options = With(Loader(), [](SimOptions& o) { o.loaderQuietTime = 1s; }),
     .steps = {kEraseApp,
               kProgramApp,
               {kAppFrame1, "OK\r\n"},
               {"\r\n", ""},
               {"\r\n", "Ready\r\n", Await::kPrompt}}},

    // After its OK to the reset the instrument restarts into its application,
    // deaf meanwhile, and reports new software where the session programmed
    // it and had it acknowledged: the application's verdict positive, every
    // data block's end marker answered.
    {.name = "upgraded_application_and_data_reported_after_the_restart",
     .options = With(
         Loader(),
         [](SimOptions& o) { o.versionAfterUpgrade = "3.02", o.chemistrySetAfterUpgrade = "41"; }),
     .steps = Steps({kUpgradeApp, kUpgradeData, {kReset}, Reports("KV/7143 V3.02\r\n", "41\r\n")}),
     .reset = true},
    // A probe that comes while it restarts is lost, and no breach: the
    // product cannot know when the application is up.
    {.name = "only_the_application_upgraded_and_a_probe_lost_while_restarting",
     .options = Loader(),
     .steps = Steps({kUpgradeApp,
                     {{"RS\r\n\r\n", "OK\r\n"}},
                     Reports("KV/7143 V2.15\r\n", "34\r\n"),
                     {{"\r\n", "?\r\n"}}}),
     .reset = true},
    {.name = "negative_verdict_keeps_the_version",
     .options = With(Loader(), [](SimOptions& o) { o.negativeVerdict = true; }),
     .steps =
         Steps({{kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kMarker, "Checksum Error\r\n"}},
                kUpgradeData,
                {kReset},
                Reports("KV/7143 V2.14\r\n", "35\r\n")}),
     .reset = true},
    {.name = "data_block_left_open_keeps_the_chemistry_set",
     .options = Loader(),
     .steps = Steps({kUpgradeApp,
                     kUpgradeData,
                     {{kDataFrame2, "OK\r\n"}, kReset},
                     Reports("KV/7143 V2.15\r\n", "34\r\n")}),
     .violations = 1,
     .reset = true},
    {.name = "new_software_that_does_not_start",
     .options = With(Loader(), [](SimOptions& o) { o.keepOldSoftware = true; }),
     .steps = Steps({kUpgradeApp, kUpgradeData, {kReset}, Reports("KV/7143 V2.14\r\n", "34\r\n")}),
     .reset = true},

    // Faults on purpose.
    {.name = "silent_from_a_command",
     .options =
         With(Application(), [](SimOptions& o) { o.silentAt = At(EventPoint::Kind::kCommand, 2); }),
     .steps = {{"\r\n", "?\r\n"}, {"IID\r\n", ""}, {"$PID\r\n", ""}}},
    {.name = "silent_from_a_frame",
     .options = With(Loader(), [](SimOptions& o) { o.silentAt = At(EventPoint::Kind::kFrame, 2); }),
     .steps = {kEraseApp, kProgramApp, {kAppFrame1, "OK\r\n"}, {kAppFrame2, ""}, {kMarker, ""}},
     .appMemory = HexBytes("01 02 03 04")},
    {.name = "noise_before_a_reply_to_a_command_after_a_phase",
     .options = With(Loader(),
                     [](SimOptions& o) {
                       o.noise =
                           kvsim::Noise{.at = At(EventPoint::Kind::kCommand, 3), .bytes = kNoise};
                     }),
     .steps = {kEraseData, kProgramData, {kMarker, "OK\r\n"}, {"RS\r\n", kNoise + "OK\r\n"}},
     .reset = true},
};

std::string Contents(const kvsim::MemoryImage& memory) {
  const std::vector<std::uint8_t> bytes = memory.Contiguous();
  return std::string(bytes.begin(), bytes.end());
}

// Waits until the instrument has recorded its restart into the loader and
// then out its restart time. The record's time counts from when the
// instrument was made, at the latest `madeBy`, so the restart is surely over
// at `madeBy` plus that time plus the restart time (plus the microsecond the
// record's time may have been cut by).
::testing::AssertionResult AwaitRestartOver(const kvsim::Instrument& sim,
                                            Clock::time_point madeBy) {
  const auto deadline = Clock::now() + kReplyTimeout;
  for (;;) {
    for (const kvsim::TranscriptEntry& entry : sim.Transcript()) {
      if (entry.kind == kvsim::EntryKind::kInfo && entry.text == kRestartRecord) {
        std::this_thread::sleep_until(madeBy + entry.at + 1us + sim.Options().rebootTime);
        return ::testing::AssertionSuccess();
      }
    }
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the instrument never recorded its restart";
    }
    std::this_thread::sleep_for(1ms);
  }
}

class DialogueScript : public testing::TestWithParam<Script> {};

TEST_P(DialogueScript, AnswersAndRecordsAsScripted) {
  const Script& script = GetParam();
  kvsim::Instrument sim(script.options);
  const Clock::time_point madeBy = Clock::now();
  sim.Start();
  SlaveLine line(sim.SlavePath());

  for (const Step& step : script.steps) {
    if (step.await == Await::kRestart) {
      ASSERT_TRUE(AwaitRestartOver(sim, madeBy));
    }
    if (step.await == Await::kApplication) {
      ASSERT_TRUE(sim.WaitFor([](const kvsim::SessionSummary& s) { return s.restartedAfterReset; },
                              kReplyTimeout));
    }
    if (step.await == Await::kPrompt) {
      ASSERT_TRUE(sim.WaitFor(
          [](const kvsim::SessionSummary& s) { return s.awaitingCommand; },
          std::chrono::duration_cast<std::chrono::milliseconds>(sim.Options().loaderQuietTime) +
              kReplyTimeout));
    }
    line.Send(step.send);
    const std::string reply = step.reply.empty() ? line.Receive(1, kSilence)
                                                 : line.Receive(step.reply.size(), kReplyTimeout);
    EXPECT_EQ(kvsim::EscapeBytes(reply), kvsim::EscapeBytes(step.reply))
        << "after " << kvsim::EscapeBytes(step.send);
  }
  EXPECT_EQ(kvsim::EscapeBytes(line.Receive(1, kTrailingQuiet)), "") << "nothing more";

  const std::string transcript = kvsim::FormatTranscript(sim.Transcript());
  EXPECT_EQ(sim.Summary().violations, script.violations) << transcript;
  if (script.appMemory) {
    EXPECT_EQ(kvsim::EscapeBytes(Contents(sim.Memory(Phase::kApplication))),
              kvsim::EscapeBytes(*script.appMemory));
  }
  if (script.dataMemory) {
    EXPECT_EQ(kvsim::EscapeBytes(Contents(sim.Memory(Phase::kData))),
              kvsim::EscapeBytes(*script.dataMemory));
  }
  EXPECT_EQ(sim.WaitForReset(script.reset ? kReplyTimeout : 0ms), script.reset) << transcript;
}

INSTANTIATE_TEST_SUITE_P(Instrument, DialogueScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info) {
                           return info.param.name;
                         });

}  // namespace
