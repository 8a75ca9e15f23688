#include "upgrade_engine.h"

#include "button_captions.h"
#include "decimal_text.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "idle_texts.h"
#include "programming_phases.h"

namespace kv::upgrade {
namespace {

// Versions are held times 100: 2.14 is 214.
constexpr std::int32_t kLowestUpgradableVersion = 100;
constexpr std::int32_t kInstalledVersion = 215;
constexpr std::int32_t kInstalledChemSet = 35;


constexpr char kNotModelMessage[] = "The instrument is not a KV/7143.";
constexpr char kFactoryUpgradeMessage[] = "This instrument requires a factory upgrade.";
constexpr char kNoUpgradeMessage[] = "This instrument does not require an upgrade.";

}  // namespace

UpgradeEngine::UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window)
    : port_(port), commTimer_(commTimer), window_(window) {}

// --- Entry actions -------------------------------------------------------

void UpgradeEngine::EnterCommandState(const char* status, bool progressToZero, TUpgradeState state,
                                      const char* command, int timeoutMs) {
  window_.SetStatusText(status);
  if (progressToZero) window_.SetProgressPosition(0);
  UpgradeState = state;
  ReplyText.clear();
  port_.PutString(command);
  commTimer_.SetInterval(timeoutMs);
  commTimer_.Start();
}

void UpgradeEngine::BeginCheckInstrument() {
  EnterCommandState("Checking for instrument...", true, usWaitPrompt, kWakeUpCommand,
                    kCommandReplyWaitMs);
}

void UpgradeEngine::BeginCheckModel() {
  EnterCommandState("Checking instrument model...", false, usWaitModel, kIdentifyCommand,
                    kCommandReplyWaitMs);
}

void UpgradeEngine::BeginCheckChemSet() {
  EnterCommandState("Checking chemistry set...", false, usWaitChemSet, kChemSetCommand,
                    kCommandReplyWaitMs);
}

void UpgradeEngine::BeginSwitchMode() {
  // The timer's expiry is the way on: the instrument restarts into its loader.
  EnterCommandState("Switching to program mode...", false, usSwitchMode, kLoaderCommand,
                    kLoaderRestartWaitMs);
}

bool UpgradeEngine::ApplicationDue() const { return AppVersion < kInstalledVersion; }
bool UpgradeEngine::ChemistryDue() const { return ChemSetNumber < kInstalledChemSet; }

void UpgradeEngine::BeginEraseApp() {
  if (!ApplicationDue()) {
    BeginEraseData();  // the application is current already
    return;
  }
  EnterCommandState("Erasing instrument software...", true, usEraseApp, kEraseAppCommand,
                    kCommandReplyWaitMs);
}

void UpgradeEngine::BeginEraseData() {
  if (!ChemistryDue()) {
    BeginResetInstrument();  // the chemistry data is current already
    return;
  }
  EnterCommandState("Erasing old chemistries...", true, usEraseData, kEraseDataCommand,
                    kCommandReplyWaitMs);
}

void UpgradeEngine::BeginResetInstrument() {
  EnterCommandState("Reseting the instrument...", false, usReset, kResetCommand,
                    kCommandReplyWaitMs);
}

// --- Endings ---------------------------------------------------------------

void UpgradeEngine::FinishSuccess() {
  LastEnding = RunEnding::Programmed;
  window_.Beep();
  ResetToIdle();
  window_.SetStatusText(kSuccessStatus);  // stays in place of the idle text
}

void UpgradeEngine::ResetToIdle() {
  hexReader_.CloseHexFile();
  window_.ShowProgramPage();
  window_.SetPortSelectionEnabled(true);
  ProgramOptionClick();
  window_.SetProgressPosition(0);
  ReceiveEnabled = true;
  UpgradeState = usIdle;
}

void UpgradeEngine::ProgramOptionClick() {
  window_.SetStatusText(kIdleStatus);
  window_.SetButtonCaption(kStartCaption);
  window_.SetButtonEnabled(true);
}

void UpgradeEngine::Refuse(RunEnding ending, const Text& message, const Text& detail) {
  LastEnding = ending;
  // Shown while the state is still the one in which the condition arose.
  window_.ShowMessage(message, MessageIcon::Warning, detail);
  ResetToIdle();
}

// --- Reply rules -------------------------------------------------------------

void UpgradeEngine::ApplyReplyRule() {
  switch (UpgradeState) {
    case usWaitPrompt:
      if (ReplyText == kPromptReply) {
        BeginCheckModel();
      } else if (ReplyText == kReadyReply) {
        // Already in the loader: nothing is known, so both phases run.
        AppVersion = 0;
        ChemSetNumber = 0;
        if (ImagesWillProgram()) BeginEraseApp();
      }
      break;
    case usWaitModel:
      // A line that outgrew every reply is no identification, whatever it
      // starts with.
      if (CutText(ReplyText, 1, kModelLength) != kModel || ReplyText.size() >= kLongestReply) {
        Refuse(RunEnding::Refused, kNotModelMessage);
      } else {
        ReadVersion();
        BeginCheckChemSet();
      }
      break;
    case usWaitChemSet:
      ReadChemSet();
      TakeUpgradeDecision();
      break;
    case usWaitLoader:
      if (ReplyText == kReadyReply) BeginEraseApp();
      break;
    case usProgramApp:
      ProgramReply(kApplicationPhase);
      break;
    case usProgramData:
      ProgramReply(kChemistryPhase);
      break;
    case usReset:
      if (ReplyText == kOkReply) FinishSuccess();
      break;
    default:
      break;
  }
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
  if (AppVersion < kLowestUpgradableVersion) {
    Refuse(RunEnding::Refused, kFactoryUpgradeMessage);
  } else if (ApplicationDue() || ChemistryDue()) {
    // Nothing is erased unless every image this run needs would program.
    if (ImagesWillProgram()) BeginSwitchMode();
  } else {
    Refuse(RunEnding::NotNeeded, kNoUpgradeMessage);
  }
}

}  // namespace kv::upgrade
