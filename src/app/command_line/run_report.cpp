/*
 * Translates the way a run ended into what the command line reports: an exit code, a short
 * outcome, a one-word instrument state and a sentence on what to do next. The exit code and the
 * outcome go by the kind of ending first, and look at the check and the run's own ending only when
 * a run took place. The state and the sentence go by the instrument's condition instead. Several
 * ports' codes are merged into one by a severity table.
 */
#include "run_report.h"

#include <iterator>

#include "exit_codes.h"

namespace kv::app {
namespace {

// There is no default case, so a compiler can warn about an ending that is not handled; None, a
// run that never ended, falls through to the internal error.
int ExitCodeOf(upgrade::RunEnding ending) {
  switch (ending) {
    case upgrade::RunEnding::Programmed:
    case upgrade::RunEnding::UpgradeDue:
      return kExitProgrammed;
    case upgrade::RunEnding::NotNeeded:
      return kExitNotNeeded;
    case upgrade::RunEnding::Refused:
      return kExitRefused;
    case upgrade::RunEnding::NoConnection:
      return kExitNoConnection;
    case upgrade::RunEnding::ImageProblem:
      return kExitImageProblem;
    case upgrade::RunEnding::InstrumentFailure:
      return kExitInstrumentFailure;
    case upgrade::RunEnding::Cancelled:
      return kExitCancelled;
    case upgrade::RunEnding::None:
      break;
  }
  return kExitInternalError;
}

}  // namespace

int ExitCodeOf(const CommandEnding& ending) {
  switch (ending.kind) {
    case CommandEnding::Kind::Ran:
      // The check outranks the run: an instrument that was programmed but then gave no answer
      // yields kExitNotVerified, not kExitProgrammed.
      switch (ending.check) {
        case CommandEnding::Check::NotAsked:
        case CommandEnding::Check::Verified:
          break;
        case CommandEnding::Check::OldSoftware:
        case CommandEnding::Check::NoAnswer:
          return kExitNotVerified;
      }
      return ExitCodeOf(ending.run.ending);
    // A port that failed under a run gives this code whatever `run` holds.
    case CommandEnding::Kind::PortNotOpened:
    case CommandEnding::Kind::PortFailed:
    case CommandEnding::Kind::WaitRanOut:
      return kExitNoConnection;
    case CommandEnding::Kind::CancelledBeforeStart:
      return kExitCancelled;
    case CommandEnding::Kind::TraceRefused:
      return kExitUsage;
  }
  return kExitInternalError;
}

int CombinedExitCode(const std::vector<int>& codes) {
  // A single port keeps its exact code, so kExitNotNeeded survives here, while two ports that both
  // needed nothing give kExitProgrammed.
  if (codes.size() == 1) return codes.front();
  int worst = kExitProgrammed;
  // Starts one past the last rank, so the first failure found in the table replaces it. A lower
  // index is more serious: with codes at ranks 4 and 1, the one at rank 1 is returned, in
  // whichever order they come.
  std::size_t worstRank = std::size(kExitSeverity);
  for (const int code : codes) {
    if (code == kExitProgrammed || code == kExitNotNeeded) continue;
    for (std::size_t rank = 0; rank < std::size(kExitSeverity); ++rank) {
      if (kExitSeverity[rank] == code && rank < worstRank) {
        worst = code;
        worstRank = rank;
      }
    }
  }
  return worst;
}

std::string OutcomeText(const CommandEnding& ending) {
  switch (ending.kind) {
    case CommandEnding::Kind::Ran:
      switch (ending.check) {
        case CommandEnding::Check::NotAsked:
          break;
        case CommandEnding::Check::Verified:
          return "programmed and verified";
        case CommandEnding::Check::OldSoftware:
          return "programmed, but the instrument does not report the new software";
        case CommandEnding::Check::NoAnswer:
          return "programmed, but the new software did not answer";
      }
      // Reached only when no check was asked for; the other check results have returned their own
      // words.
      return std::string(upgrade::RunEndingText(ending.run.ending));
    case CommandEnding::Kind::TraceRefused:
      return "the trace could not be written";
    case CommandEnding::Kind::WaitRanOut:
      return "no instrument answered in the time given";
    case CommandEnding::Kind::PortNotOpened:
      return "the port could not be opened";
    case CommandEnding::Kind::PortFailed:
      return "the port failed";
    case CommandEnding::Kind::CancelledBeforeStart:
      return "cancelled before the run began";
  }
  return "not ended";
}

std::string InstrumentState(const CommandEnding& ending) {
  switch (ending.run.instrument) {
    case upgrade::InstrumentCondition::Untouched:
      return "untouched";
    case upgrade::InstrumentCondition::InLoader:
      return "in-loader";
    case upgrade::InstrumentCondition::Unconfirmed:
      return "unconfirmed";
    case upgrade::InstrumentCondition::Programmed:
      break;
  }
  // Only a programmed instrument gets this far, so a check result cannot hide one that is
  // untouched, in its loader or unconfirmed.
  return ending.check == CommandEnding::Check::Verified ? "verified" : "programmed";
}

std::string LeftAs(const CommandEnding& ending) {
  switch (ending.run.instrument) {
    case upgrade::InstrumentCondition::Programmed:
      return {};
    case upgrade::InstrumentCondition::InLoader:
      return "The instrument is left in its loader; run again to finish the upgrade.";
    case upgrade::InstrumentCondition::Unconfirmed:
      return "Everything was written and accepted by the instrument, but it did not confirm its "
             "restart; switch it off and on, then check it with --identify.";
    case upgrade::InstrumentCondition::Untouched:
      break;
  }
  // An untouched instrument is worth a sentence only after a cancelled run, where the user may
  // wonder what was changed; other endings give an empty text.
  if (ending.run.ending == upgrade::RunEnding::Cancelled) {
    return "The instrument is left as it was: nothing was changed.";
  }
  return {};
}

}  // namespace kv::app
