#pragma once
// The upgrade engine: the dialogue with the instrument as a state machine,
// the assembly of its replies, starting and cancelling runs, and the response
// timeouts. It reaches the world only through the port, the response timer and
// the window it is given, and runs wholly on the caller's (user-interface)
// thread.
#include <cstdint>
#include <string>

#include <vector>

#include "hex_reader.h"
#include "image_records.h"
#include "instrument_port.h"
#include "response_timer.h"
#include "run_ending.h"
#include "text.h"
#include "upgrade_state.h"
#include "upgrade_window.h"

namespace kv::upgrade {

struct PhaseProfile;

class UpgradeEngine {
 public:
  UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window);

  // The run's variables and the coordination flags are public so that tests
  // and the owner of the engine can read them. Only the engine writes them,
  // except that the window clears the three flags once, after start-up has
  // opened a port and before its first ConnectResetClick.
  //
  // They live as long as the engine; a run overwrites them before use.
  std::int32_t UpgradeState = usIdle;
  // Everything received since the last command, CR LF included; zero bytes
  // are never added, nor bytes past kLongestReply.
  Text ReplyText;
  // The instrument's software version times 100; 0 when unknown.
  std::int32_t AppVersion = 0;
  // The instrument's chemistry set; 0 when unknown.
  std::int32_t ChemSetNumber = 0;
  // How the last run ended; None from Start until it ends.
  RunEnding LastEnding = RunEnding::None;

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
  void BeginProgramApp();
  void BeginProgramData();

  // Endings. Every run ends in ResetToIdle.
  void FinishSuccess();
  void ResetToIdle();
  // Puts the idle texts in place. Named for the window's handler that did
  // this once; it is no click handler, and only ResetToIdle calls it.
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
  const image::HexReader& Reader() const { return hexReader_; }

 private:
  void EnterCommandState(const char* status, bool progressToZero, TUpgradeState state,
                         const char* command, int timeoutMs);
  void AppendToReply(std::uint8_t byte);
  void ApplyReplyRule();
  void ApplyEraseLineRules(std::int32_t eraseState);
  void ReadVersion();
  void ReadChemSet();
  void TakeUpgradeDecision();
  // Shows the message, then returns to idle: the run ends as `ending`.
  void Refuse(RunEnding ending, const Text& message, const Text& detail = {});
  // Whether this run programs the application / the chemistry data.
  bool ApplicationDue() const;
  bool ChemistryDue() const;

  // The programming phases (programming_phases.cpp).
  std::string ImagePath(const PhaseProfile& phase) const;
  // Reads every image file this run will program, as its phase will; on the
  // first that would stop the run, shows the phase's message and returns to
  // idle. Called before anything is erased.
  bool ImagesWillProgram();
  void BeginProgram(const PhaseProfile& phase);
  void ProgramReply(const PhaseProfile& phase);
  void SendNextRecord(const PhaseProfile& phase);
  bool SendFrame(const std::vector<std::uint8_t>& frame);

  InstrumentPort& port_;
  ResponseTimer& commTimer_;
  UpgradeWindow& window_;
  // The image file of the current phase, open only while a phase runs.
  image::HexReader hexReader_;
  image::ImageRecord record_;
};

}  // namespace kv::upgrade
