#pragma once
// How a --run or --identify ended, as the command line tells it: its exit
// code, its words, and where it leaves the instrument.
#include <string>

#include "run_ending.h"

namespace kv::app {

struct CommandEnding {
  enum class Kind {
    Ran,                   // a run took place and ended as `run` says
    PortNotOpened,         // the port could not be opened: nothing was sent
    PortFailed,            // the port failed under the run (`run` says where it stood)
    CancelledBeforeStart,  // a termination request before the run began
  };
  Kind kind = Kind::Ran;
  upgrade::RunOutcome run;
};

int ExitCodeOf(const CommandEnding& ending);
// In a few words: "programmed", "the port failed", ...
std::string OutcomeText(const CommandEnding& ending);
// Where the instrument stands, when that is news; empty otherwise.
std::string LeftAs(const CommandEnding& ending);

}  // namespace kv::app
