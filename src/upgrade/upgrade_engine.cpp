#include "upgrade_engine.h"

#include "button_captions.h"
#include "decimal_text.h"

namespace kv::upgrade {
namespace {

constexpr int kCommandTimeoutMs = 3000;

// Versions are held times 100: 2.14 is 214.
constexpr std::int32_t kLowestUpgradableVersion = 100;
constexpr std::int32_t kInstalledVersion = 215;
constexpr std::int32_t kInstalledChemSet = 35;

constexpr char kModel[] = "KV/7143";
constexpr int kModelLength = 7;

constexpr char kPromptReply[] = "?\r\n";
constexpr char kReadyReply[] = "Ready\r\n";
constexpr char kOkReply[] = "OK\r\n";

constexpr char kIdleStatus[] = "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.";
constexpr char kSuccessStatus[] = "Programming successful!";

constexpr char kNotModelMessage[] = "The instrument is not a KV/7143.";
constexpr char kFactoryUpgradeMessage[] = "This instrument requires a factory upgrade.";
constexpr char kNoUpgradeMessage[] = "This instrument does not require an upgrade.";

}  // namespace

UpgradeEngine::UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window)
    : port_(port), commTimer_(commTimer), window_(window), phases_(*this) {}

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
  EnterCommandState("Checking for instrument...", true, usWaitPrompt, "\r\n", kCommandTimeoutMs);
}

void UpgradeEngine::BeginCheckModel() {
  EnterCommandState("Checking instrument model...", false, usWaitModel, "IID\r\n",
                    kCommandTimeoutMs);
}

void UpgradeEngine::BeginCheckChemSet() {
  EnterCommandState("Checking chemistry set...", false, usWaitChemSet, "$PID\r\n",
                    kCommandTimeoutMs);
}

void UpgradeEngine::BeginSwitchMode() {
  // CR alone: the instrument restarts into its loader at once.
  EnterCommandState("Switching to program mode...", false, usSwitchMode, "$LDR\r",
                    kCommandTimeoutMs);
}

void UpgradeEngine::BeginEraseApp() {
  if (AppVersion >= kInstalledVersion) {
    BeginEraseData();  // the application is current already
    return;
  }
  EnterCommandState("Erasing instrument software...", true, usEraseApp, "AE\r\n",
                    kCommandTimeoutMs);
}

void UpgradeEngine::BeginEraseData() {
  if (ChemSetNumber >= kInstalledChemSet) {
    BeginResetInstrument();  // the chemistry data is current already
    return;
  }
  EnterCommandState("Erasing old chemistries...", true, usEraseData, "DE\r\n", kCommandTimeoutMs);
}

void UpgradeEngine::BeginResetInstrument() {
  EnterCommandState("Reseting the instrument...", false, usReset, "RS\r\n", kCommandTimeoutMs);
}

// --- Endings ---------------------------------------------------------------

void UpgradeEngine::FinishSuccess() {
  window_.Beep();
  ResetToIdle();
  window_.SetStatusText(kSuccessStatus);  // stays in place of the idle text
}

void UpgradeEngine::ResetToIdle() {
  phases_.CloseHexFile();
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

void UpgradeEngine::Refuse(const Text& message) {
  // Shown while the state is still the one in which the condition arose.
  window_.ShowMessage(message, MessageIcon::Warning);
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
        BeginEraseApp();
      }
      break;
    case usWaitModel:
      if (CutText(ReplyText, 1, kModelLength) != kModel) {
        Refuse(kNotModelMessage);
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
      phases_.ProgramAppReply(ReplyText);
      break;
    case usProgramData:
      phases_.ProgramDataReply(ReplyText);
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
    Refuse(kFactoryUpgradeMessage);
  } else if (AppVersion < kInstalledVersion || ChemSetNumber < kInstalledChemSet) {
    BeginSwitchMode();
  } else {
    Refuse(kNoUpgradeMessage);
  }
}

// --- image::PhaseHost ------------------------------------------------------

void UpgradeEngine::SetStatusText(const Text& text) { window_.SetStatusText(text); }
void UpgradeEngine::SetProgressPosition(int position) { window_.SetProgressPosition(position); }
void UpgradeEngine::SetProgressMax(int maximum) { window_.SetProgressMax(maximum); }
void UpgradeEngine::ShowWarning(const Text& message) {
  window_.ShowMessage(message, MessageIcon::Warning);
}
std::string UpgradeEngine::ExecutableDirectory() { return window_.ExecutableDirectory(); }
void UpgradeEngine::PutString(const Text& text) { port_.PutString(text); }
void UpgradeEngine::PutChar(std::uint8_t byte) { port_.PutChar(byte); }
void UpgradeEngine::SetResponseInterval(int milliseconds) { commTimer_.SetInterval(milliseconds); }
void UpgradeEngine::EnterPhase(image::PhaseKind phase) {
  UpgradeState = phase == image::PhaseKind::Application ? usProgramApp : usProgramData;
}
void UpgradeEngine::EmptyReplyText() { ReplyText.clear(); }
void UpgradeEngine::FinishPhase(image::PhaseKind phase) {
  if (phase == image::PhaseKind::Application) {
    BeginEraseData();
  } else {
    BeginResetInstrument();
  }
}

}  // namespace kv::upgrade
