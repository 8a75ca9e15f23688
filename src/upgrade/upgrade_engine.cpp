#include "upgrade_engine.h"

#include "button_captions.h"
#include "decimal_text.h"
#include "dialogue_texts.h"
#include "idle_texts.h"
#include "run_texts.h"

namespace kv::upgrade {

UpgradeEngine::UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window)
    : port_(port), commTimer_(commTimer), window_(window) {}

// --- Entry actions -------------------------------------------------------

void UpgradeEngine::EnterStep(const DialogueStep& step) {
  window_.StateEntered(step.state);
  if (step.statusText != nullptr) window_.SetStatusText(step.statusText);
  if (step.progressToZero) window_.SetProgressPosition(0);
  UpgradeState = step.state;
  ReplyText.clear();
  port_.PutString(step.command);
  commTimer_.SetInterval(step.waitMs);
  commTimer_.Start();
}

void UpgradeEngine::BeginCheckInstrument() { EnterStep(StepOf(usWaitPrompt)); }
void UpgradeEngine::BeginCheckModel() { EnterStep(StepOf(usWaitModel)); }
void UpgradeEngine::BeginCheckChemSet() { EnterStep(StepOf(usWaitChemSet)); }
// The timer's expiry is the way on: the instrument restarts into its loader.
void UpgradeEngine::BeginSwitchMode() {
  condition_ = InstrumentCondition::InLoader;
  heardWhileRestarting_ = false;
  restartWaits_ = 0;
  EnterStep(StepOf(usSwitchMode));
}
void UpgradeEngine::BeginEraseApp() { BeginImageStep(ImageIndex(kApplicationImage)); }
void UpgradeEngine::BeginEraseData() { BeginImageStep(ImageIndex(kChemistryImage)); }
// Every due image is written and accepted once the reset goes out.
void UpgradeEngine::BeginResetInstrument() {
  condition_ = InstrumentCondition::Unconfirmed;
  EnterStep(StepOf(usReset));
}

void UpgradeEngine::BeginImageStep(std::size_t index) {
  // An image the instrument has current already is passed over.
  while (index < kImageStepCount && !Due(*kImageSteps[index])) ++index;
  if (index == kImageStepCount) {
    BeginResetInstrument();
    return;
  }
  for (const DialogueStep& step : kDialogueSteps) {
    if (step.image == kImageSteps[index]) EnterStep(step);
  }
}

// --- Endings ---------------------------------------------------------------

void UpgradeEngine::FinishSuccess() {
  LastEnding = RunEnding::Programmed;
  condition_ = InstrumentCondition::Programmed;
  window_.Beep();
  ResetToIdle();
  window_.SetStatusText(kSuccessStatus);  // stays in place of the idle text
}

void UpgradeEngine::ResetToIdle() {
  CloseImageFiles();
  window_.ShowProgramPage();
  window_.SetPortSelectionEnabled(true);
  ProgramOptionClick();
  if (runActive_) {
    runActive_ = false;
    endingToAnnounce_ = true;
  }
  window_.SetProgressPosition(0);
  ReceiveEnabled = true;
  UpgradeState = usIdle;
  ending_ = false;
}

void UpgradeEngine::ProgramOptionClick() {
  window_.SetIdleStatus(kIdleStatus);
  window_.SetButtonCaption(kStartCaption);
  window_.SetButtonEnabled(true);
}

void UpgradeEngine::Refuse(RunEnding ending, const Text& message, const Text& detail) {
  LastEnding = ending;
  // Shown while the state is still the one in which the condition arose. The
  // run has ended all the same: a reply arriving while the box is open stays
  // waiting (the next Start discards it), and an expiry changes nothing, so
  // that nothing is sent after the ending.
  ending_ = true;
  window_.ShowMessage({message, MessageIcon::Warning, detail, ending});
  ResetToIdle();
}

void UpgradeEngine::EndWithoutConnection(const Text& detail) {
  commTimer_.Stop();
  hexReader_.CloseHexFile();
  LastEnding = RunEnding::NoConnection;
  ending_ = true;
  window_.ShowMessage({kNoConnectionMessage, MessageIcon::Warning, detail, LastEnding});
  ResetToIdle();
}

void UpgradeEngine::AnnounceEnding() {
  if (!endingToAnnounce_) return;
  endingToAnnounce_ = false;
  window_.RunEnded({LastEnding, condition_});
}

// --- Reply rules -------------------------------------------------------------

void UpgradeEngine::ApplyReplyRule() {
  const auto found = FindStep(UpgradeState);
  if (!found) return;
  if (found->programming) {
    ProgramReply(*found->step->image);
    return;
  }
  switch (found->step->reply) {
    case ReplyRule::Prompt:
      if (ReplyText == kPromptReply) {
        BeginCheckModel();
      } else if (ReplyText == kReadyReply) {
        // Already in the loader: nothing is known, so every image is due.
        AppVersion = 0;
        ChemSetNumber = 0;
        condition_ = InstrumentCondition::InLoader;
        ReportInstrument(true);
        if (identifyOnly_) {
          EndIdentification();
        } else if (ImagesWillProgram()) {
          BeginEraseApp();
        }
      }
      break;
    case ReplyRule::Identification:
      // A line that outgrew every reply is no identification, whatever it
      // starts with.
      if (CutText(ReplyText, 1, kModelLength) != kModel || ReplyText.size() >= kLongestReply) {
        Refuse(RunEnding::Refused, kNotModelMessage);
      } else {
        identification_ = ReplyText.substr(0, ReplyText.find_last_not_of("\r\n") + 1);
        ReadVersion();
        BeginCheckChemSet();
      }
      break;
    case ReplyRule::ChemistrySet:
      ReadChemSet();
      ReportInstrument(false);
      TakeUpgradeDecision();
      break;
    case ReplyRule::LoaderReady:
      if (ReplyText == kReadyReply) BeginEraseApp();
      break;
    case ReplyRule::Reset:
      if (ReplyText == kOkReply) FinishSuccess();
      break;
    case ReplyRule::EraseLines:  // judged line by line as the bytes come
    case ReplyRule::DropBytes:   // nothing is taken in these two
    case ReplyRule::TakeNothing:
      break;
  }
}

void UpgradeEngine::ReportInstrument(bool inLoader) {
  InstrumentReport report;
  report.inLoader = inLoader;
  report.identification = identification_;
  report.appVersion = AppVersion;
  report.chemSet = ChemSetNumber;
  for (const ImageProgramming* image : kImageSteps) {
    if (Due(*image)) report.due.push_back(image);
  }
  window_.InstrumentIdentified(report);
}

void UpgradeEngine::EndIdentification() {
  LastEnding = RunEnding::UpgradeDue;
  ResetToIdle();
}

void UpgradeEngine::ReadVersion() {
  // The line ends in d.dd CR LF; the decimal point is not looked at.
  const auto length = static_cast<long long>(ReplyText.size());
  const auto units = DecimalToInt(CutText(ReplyText, length - 5, 1));
  const auto hundredths = DecimalToInt(CutText(ReplyText, length - 3, 2));
  AppVersion = (units && hundredths) ? *units * 100 + *hundredths : 0;
}

void UpgradeEngine::ReadChemSet() {
  const auto length = static_cast<long long>(ReplyText.size());
  ChemSetNumber = DecimalToInt(CutText(ReplyText, 1, length - 2)).value_or(0);
}

void UpgradeEngine::TakeUpgradeDecision() {
  bool anyDue = false;
  for (const ImageProgramming* image : kImageSteps) anyDue = anyDue || Due(*image);
  if (AppVersion < kLowestUpgradableVersion) {
    Refuse(RunEnding::Refused, kFactoryUpgradeMessage);
  } else if (anyDue) {
    // Nothing is erased unless every image this run needs would program.
    if (identifyOnly_) {
      EndIdentification();
    } else if (ImagesWillProgram()) {
      BeginSwitchMode();
    }
  } else {
    Refuse(RunEnding::NotNeeded, kNoUpgradeMessage);
  }
}

}  // namespace kv::upgrade
