#include "run_report.h"

#include "command_line_options.h"

namespace kv::app {
namespace {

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
      return ExitCodeOf(ending.run.ending);
    case CommandEnding::Kind::PortNotOpened:
    case CommandEnding::Kind::PortFailed:
      return kExitNoConnection;
    case CommandEnding::Kind::CancelledBeforeStart:
      return kExitCancelled;
  }
  return kExitInternalError;
}

std::string OutcomeText(const CommandEnding& ending) {
  switch (ending.kind) {
    case CommandEnding::Kind::Ran:
      return std::string(upgrade::RunEndingText(ending.run.ending));
    case CommandEnding::Kind::PortNotOpened:
      return "the port could not be opened";
    case CommandEnding::Kind::PortFailed:
      return "the port failed";
    case CommandEnding::Kind::CancelledBeforeStart:
      return "cancelled before the run began";
  }
  return "not ended";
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
  if (ending.run.ending == upgrade::RunEnding::Cancelled) {
    return "The instrument is left as it was: nothing was changed.";
  }
  return {};
}

}  // namespace kv::app
