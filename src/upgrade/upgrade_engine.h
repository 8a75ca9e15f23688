#pragma once
// The upgrade engine: the dialogue with the instrument as a state machine,
// the assembly of its replies, starting and cancelling runs, and the response
// timeouts. It reaches the world only through the port, the response timer and
// the window it is given, and runs wholly on the caller's (user-interface)
// thread.
#include <cstdint>
#include <string>

#include "instrument_port.h"
#include "phase_host.h"
#include "programming_phases.h"
#include "response_timer.h"
#include "text.h"
#include "upgrade_state.h"
#include "upgrade_window.h"

namespace kv::upgrade {

class UpgradeEngine : private image::PhaseHost {
 public:
  UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window);

  // The run's variables. They live as long as the engine; a run overwrites
  // them before use.
  std::int32_t UpgradeState = usIdle;
  // Everything received since the last command, CR LF included; zero bytes
  // are never added.
  Text ReplyText;
  // The instrument's software version times 100; 0 when unknown.
  std::int32_t AppVersion = 0;
  // The instrument's chemistry set; 0 when unknown.
  std::int32_t ChemSetNumber = 0;

  // Coordination of the two engine handlers with the user's commands.
  bool ReceiveEnabled = false;  // false: notifications take nothing
  bool ReceiveBusy = false;     // SerialPortTriggerAvail is running
  bool TimerBusy = false;       // CommTimerTimer is running

  // Entry actions of the states.
  void BeginCheckInstrument();
  void BeginCheckModel();
  void BeginCheckChemSet();
  void BeginSwitchMode();
  void BeginEraseApp();
  void BeginEraseData();
  void BeginResetInstrument();
  void BeginProgramApp() { phases_.BeginProgramApp(); }
  void BeginProgramData() { phases_.BeginProgramData(); }

  // Endings. Every run ends in ResetToIdle.
  void FinishSuccess();
  void ResetToIdle() override;
  void ProgramOptionClick();

  // Events: the port's data-available notification, the response timer's
  // expiry, and the user's Start/Cancel.
  void SerialPortTriggerAvail(std::uint16_t count);
  void CommTimerTimer();
  void ProgramButtonClick();
  // Brings the handlers to rest and the window to idle; used after a port
  // has been opened.
  void ConnectResetClick();
  // Brings both handlers to rest. Never called from inside them.
  void HaltHandlers();
  void ShowNoConnection();

  // The image file of the current phase (for inspection).
  const image::HexReader& Reader() const { return phases_.Reader(); }

 private:
  void EnterCommandState(const char* status, bool progressToZero, TUpgradeState state,
                         const char* command, int timeoutMs);
  void ApplyReplyRule();
  void ApplyEraseLineRules(std::int32_t eraseState);
  void ReadVersion();
  void ReadChemSet();
  void TakeUpgradeDecision();
  void Refuse(const Text& message);

  // image::PhaseHost
  void SetStatusText(const Text& text) override;
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void ShowWarning(const Text& message) override;
  std::string ExecutableDirectory() override;
  void PutString(const Text& text) override;
  void PutChar(std::uint8_t byte) override;
  void SetResponseInterval(int milliseconds) override;
  void EnterPhase(image::PhaseKind phase) override;
  void EmptyReplyText() override;
  void FinishPhase(image::PhaseKind phase) override;

  InstrumentPort& port_;
  ResponseTimer& commTimer_;
  UpgradeWindow& window_;
  image::ProgrammingPhases phases_;
};

}  // namespace kv::upgrade
