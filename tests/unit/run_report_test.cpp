#include <gtest/gtest.h>

#include <vector>

#include "exit_codes.h"
#include "run_report.h"

namespace {

using kv::app::CombinedExitCode;
using kv::app::CommandEnding;
using kv::upgrade::InstrumentCondition;
using kv::upgrade::RunEnding;

TEST(RunReport, SeveralInstrumentsEndWithTheMostSeriousCode) {
  struct Case {
    std::vector<int> codes;
    int combined;
  };
  const Case cases[] = {
      {{3}, 3},        // one instrument keeps its own code
      {{0, 3, 0}, 0},  // programmed or needing nothing is no failure
      {{0, 5, 6}, 5},  // a silent instrument before a missing file
      {{8, 7, 5}, 7},  // an instrument's failure before everything but an internal error
      {{9, 5, 0}, 9},  // the new software not reported, before no connection
      {{2, 4, 3}, 4}, {{1, 7}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CombinedExitCode(c.codes), c.combined);
}

TEST(RunReport, TheCheckAfterTheResetDecidesTheCodeAndTheState) {
  struct Case {
    CommandEnding::Check check;
    int exitCode;
    const char* state;
  };
  const Case cases[] = {
      {CommandEnding::Check::NotAsked, 0, "programmed"},
      {CommandEnding::Check::Verified, 0, "verified"},
      {CommandEnding::Check::OldSoftware, kv::app::kExitNotVerified, "programmed"},
      {CommandEnding::Check::NoAnswer, kv::app::kExitNotVerified, "programmed"},
  };
  for (const Case& c : cases) {
    CommandEnding ending{CommandEnding::Kind::Ran,
                         {RunEnding::Programmed, InstrumentCondition::Programmed},
                         c.check};
    EXPECT_EQ(kv::app::ExitCodeOf(ending), c.exitCode);
    EXPECT_EQ(kv::app::InstrumentState(ending), c.state);
  }
  const CommandEnding halfWritten{CommandEnding::Kind::PortFailed,
                                  {RunEnding::Cancelled, InstrumentCondition::InLoader}};
  EXPECT_EQ(kv::app::InstrumentState(halfWritten), "in-loader");
  EXPECT_EQ(kv::app::ExitCodeOf(halfWritten), kv::app::kExitNoConnection);
}

}  // namespace
