#pragma once
#include <string_view>

namespace kv::upgrade {

// How the last run ended, for a front end that must tell the outcomes apart
// (the command line's exit status). The window shows the same through its
// status line and messages.
enum class RunEnding {
  None,               // no run has ended since the last Start
  Programmed,         // "Programming successful!"
  NotNeeded,          // the instrument is current
  Refused,            // not a KV/7143, or too old for this utility
  NoConnection,       // silence, or a port that failed during the run
  ImageProblem,       // an image file missing, held or damaged
  InstrumentFailure,  // the instrument reported a failed erase, transfer or verdict
  Cancelled,          // the user's Cancel
  UpgradeDue,         // an identifying run found an instrument this utility would upgrade
};

// What a run has left in the instrument, as far as the run can know.
enum class InstrumentCondition {
  Untouched,    // nothing was changed: the run never told it to restart
  InLoader,     // it sits in its loader, perhaps erased or half-written: run again
  Unconfirmed,  // every due image was written and accepted, and the reset sent,
                // but the reset's reply never came
  Programmed,   // the reset answered: the upgrade is complete
};

// How a front end weighs an ending.
enum class Severity {
  Done,     // the run did what it was asked: programmed, or found an upgrade due
  Note,     // news, no failure: the instrument needs nothing
  Failure,  // anything else
};

constexpr Severity SeverityOf(RunEnding ending) {
  switch (ending) {
    case RunEnding::Programmed:
    case RunEnding::UpgradeDue:
      return Severity::Done;
    case RunEnding::NotNeeded:
      return Severity::Note;
    case RunEnding::None:
    case RunEnding::Refused:
    case RunEnding::NoConnection:
    case RunEnding::ImageProblem:
    case RunEnding::InstrumentFailure:
    case RunEnding::Cancelled:
      break;
  }
  return Severity::Failure;
}

// How a run ended, and what it left in the instrument.
struct RunOutcome {
  RunEnding ending = RunEnding::None;
  InstrumentCondition instrument = InstrumentCondition::Untouched;
};

// How a run ended, in a few words for a console or a trace.
constexpr std::string_view RunEndingText(RunEnding ending) {
  switch (ending) {
    case RunEnding::None:
      return "not ended";
    case RunEnding::Programmed:
      return "programmed";
    case RunEnding::NotNeeded:
      return "no upgrade needed";
    case RunEnding::Refused:
      return "refused";
    case RunEnding::NoConnection:
      return "no connection";
    case RunEnding::ImageProblem:
      return "image file problem";
    case RunEnding::InstrumentFailure:
      return "the instrument reported a failure";
    case RunEnding::Cancelled:
      return "cancelled";
    case RunEnding::UpgradeDue:
      return "upgrade due";
  }
  return "not ended";
}

}  // namespace kv::upgrade
