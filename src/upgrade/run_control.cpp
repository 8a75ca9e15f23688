// Run control: the user's Start and Cancel, the response timeouts, and the
// move from the mode switch to the loader.
#include <stdexcept>

#include "busy_flag.h"
#include "button_captions.h"
#include "run_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {

void UpgradeEngine::CommTimerTimer() {
  EventScope event(*this);
  BusyFlag busy(TimerBusy);
  if (ending_) {
    // The run has ended; its message is still open.
    commTimer_.Stop();
    return;
  }
  const auto found = FindStep(UpgradeState);
  if (!found) return;  // no state: nothing to do
  switch (found->step->timeout) {
    case TimeoutRule::StopTimer:
      commTimer_.Stop();
      break;
    case TimeoutRule::WakeLoader:
      // The timer runs on through what the instrument sends while it
      // restarts: the loader is woken at the first expiry after a whole wait
      // of silence, and an instrument that never falls silent ends the run.
      if (!heardWhileRestarting_) {
        EnterStep(StepOf(usWaitLoader));
      } else if (++restartWaits_ >= kLoaderRestartWaitsAllowed) {
        EndWithoutConnection(kLoaderRestartChatter);
      } else {
        heardWhileRestarting_ = false;
      }
      break;
    case TimeoutRule::NoConnection:
      EndWithoutConnection(port_.LineDiagnosis());
      break;
  }
}

void UpgradeEngine::ShowNoConnection() {
  window_.ShowMessage(
      {kNoConnectionMessage, MessageIcon::Warning, port_.LineDiagnosis(), RunEnding::NoConnection});
}

void UpgradeEngine::HaltHandlers() {
  // Everything runs on one thread, and the window takes no input while a
  // handler shows a box, so neither handler can be half-way through here. A
  // busy flag at this point means a caller broke that rule; waiting would
  // never end.
  ReceiveEnabled = false;
  if (ReceiveBusy) throw std::logic_error("HaltHandlers called inside the data handler");
  commTimer_.Stop();
  if (TimerBusy) throw std::logic_error("HaltHandlers called inside the timer handler");
}

void UpgradeEngine::ConnectResetClick() {
  EventScope event(*this);
  HaltHandlers();
  // A run in progress ends as a Cancel ends it; none is, where the front
  // ends call this.
  if (runActive_) LastEnding = RunEnding::Cancelled;
  ResetToIdle();
}

void UpgradeEngine::ConnectFirstPort() {
  ReceiveEnabled = false;
  ReceiveBusy = false;
  TimerBusy = false;
  ConnectResetClick();
}

void UpgradeEngine::ProgramButtonClick() {
  EventScope event(*this);
  StartRun(false);
}

void UpgradeEngine::StartIdentification() {
  EventScope event(*this);
  if (runActive_) throw std::logic_error("an identification needs an idle engine");
  StartRun(true);
}

void UpgradeEngine::StartRun(bool identifyOnly) {
  HaltHandlers();
  // Late bytes of an earlier run, or bytes received while idle, must not
  // join the first reply of this one.
  port_.FlushOutBuffer();
  port_.FlushInBuffer();
  ReceiveEnabled = true;
  if (!runActive_) {
    LastEnding = RunEnding::None;
    runActive_ = true;
    identifyOnly_ = identifyOnly;
    condition_ = InstrumentCondition::Untouched;
    identification_.clear();
    window_.RunStarted();
    window_.SetPortSelectionEnabled(false);
    window_.SetButtonCaption(kCancelCaption);
    // The image files are copied before the first byte goes out.
    if (!identifyOnly && !CopyImages()) return;
    BeginCheckInstrument();
  } else {
    LastEnding = RunEnding::Cancelled;
    ResetToIdle();  // nothing is sent: an instrument left in its loader stays there
  }
}

}  // namespace kv::upgrade
