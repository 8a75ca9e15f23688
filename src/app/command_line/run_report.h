#pragma once
// How a --run or --identify ended, as the command line tells it: its exit
// code, its words, and where it leaves the instrument.
#include <string>
#include <vector>

#include "run_ending.h"

namespace kv::app {

struct CommandEnding {
  enum class Kind {
    Ran,                   // a run took place and ended as `run` says
    PortNotOpened,         // the port could not be opened: nothing was sent
    PortFailed,            // the port failed under the run (`run` says where it stood)
    CancelledBeforeStart,  // a termination request before the run began
    TraceRefused,          // the trace could not be opened: nothing was sent
    WaitRanOut,            // --wait: no instrument answered in time
  };
  // --verify: what answered after the reset.
  enum class Check {
    NotAsked,
    Verified,     // the new software answered, and no upgrade is due any more
    OldSoftware,  // it answered, and an upgrade is still due
    NoAnswer,     // nothing answered in time (or the check was cancelled)
  };
  Kind kind = Kind::Ran;
  upgrade::RunOutcome run;
  Check check = Check::NotAsked;
};

int ExitCodeOf(const CommandEnding& ending);
// In a few words: "programmed", "the port failed", ...
std::string OutcomeText(const CommandEnding& ending);
// Where the instrument stands, when that is news; empty otherwise.
std::string LeftAs(const CommandEnding& ending);
// What is in the instrument now, in one word for scripts: "untouched",
// "in-loader", "unconfirmed", "programmed" or "verified".
std::string InstrumentState(const CommandEnding& ending);

// The exit code of several instruments: 0 when every one is programmed or
// needs nothing (with --identify: was identified), otherwise the most
// serious one's, in the order of kExitSeverity.
int CombinedExitCode(const std::vector<int>& codes);

}  // namespace kv::app
