#pragma once
// The upgrade engine: the dialogue with the instrument as a state machine,
// the assembly of its replies, starting and cancelling runs, and the response
// timeouts. It reaches the world only through the port, the response timer and
// the window it is given, and runs wholly on the caller's (user-interface)
// thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue_steps.h"
#include "hex_reader.h"
#include "image_records.h"
#include "instrument_port.h"
#include "response_timer.h"
#include "run_ending.h"
#include "text.h"
#include "upgrade_state.h"
#include "upgrade_window.h"

namespace kv::upgrade {

class UpgradeEngine {
 public:
  UpgradeEngine(InstrumentPort& port, ResponseTimer& commTimer, UpgradeWindow& window);

  // The run's variables and the coordination flags are public so that tests
  // and the owner of the engine can read them. In the program only the
  // engine writes them; unit tests and fuzz targets also set them, to begin
  // a case in a given state or with a given instrument.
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

  // Whether a run is in progress: from Start until the run has ended (the
  // button reads "&Cancel" meanwhile). The window tells Start from Cancel
  // by it, and is told of each ending (UpgradeWindow::RunEnded).
  bool RunActive() const { return runActive_; }
  // What the last (or current) run has left in the instrument, as far as it
  // knows: a run that told it to restart into its loader, or found it there,
  // leaves it there unless the reset was sent; the next run picks it up.
  InstrumentCondition Condition() const { return condition_; }

  // The directory holding the image files: the executable's, or the one the
  // user named. Empty when it cannot be known; a run then stops before
  // anything is erased.
  void SetImageDirectory(std::string directory) { imageDirectory_ = std::move(directory); }
  // Where a run keeps its own copies of the image files, which no other
  // program can reach; empty (the default): the system's temporary directory.
  void SetCopyDirectory(std::string directory) { copyDirectory_ = std::move(directory); }
  // Asked while the copies are made; true ends the run as a Cancel, before
  // anything is sent. For a front end whose Cancel cannot reach the engine
  // while it copies (a signal).
  void SetCancelRequested(std::function<bool()> requested) {
    cancelRequested_ = std::move(requested);
  }
  const std::string& ImageDirectory() const { return imageDirectory_; }
  // The path of an image file in that directory, as its messages name it.
  std::string ImagePath(const ImageProgramming& image) const;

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
  // Starts a run that only identifies the instrument: it asks what the
  // instrument is and decides as a run would, but never switches it to its
  // loader and erases nothing. It ends UpgradeDue, NotNeeded or Refused (or
  // as any run may: NoConnection, Cancelled). Only while no run is active.
  void StartIdentification();
  // Brings the handlers to rest and the window to idle; used after a port
  // has been opened.
  void ConnectResetClick();
  // Start-up, once discovery has opened the first port: the coordination
  // flags in a known state, then ConnectResetClick.
  void ConnectFirstPort();
  // Brings both handlers to rest. Never called from inside them.
  void HaltHandlers();
  void ShowNoConnection();

  // The image file of the current phase (for inspection).
  const image::HexReader& Reader() const { return hexReader_; }
  // Whether any image file is open: a copy this run took at its start, or
  // the file its phase reads.
  bool ImageFilesOpen() const;

 private:
  // Runs the entry of a command step: status, progress, state, command, wait.
  void EnterStep(const DialogueStep& step);
  // The erase of image step `index`, or of the next one due after it; the
  // reset once none is left.
  void BeginImageStep(std::size_t index);

  void AppendToReply(std::uint8_t byte);
  void ApplyReplyRule();
  void ApplyEraseLineRules(std::int32_t eraseState);
  void ReadVersion();
  void ReadChemSet();
  void TakeUpgradeDecision();
  void StartRun(bool identifyOnly);
  // Tells the window what the instrument is; `inLoader`: nothing is known.
  void ReportInstrument(bool inLoader);
  // An identifying run ends here: the decision is made, nothing more is sent.
  void EndIdentification();
  // Shows the message, then returns to idle: the run ends as `ending`. From
  // the message on, the run takes no more bytes and its timer ends nothing.
  void Refuse(RunEnding ending, const Text& message, const Text& detail = {});
  // Ends the run with the no-connection message.
  void EndWithoutConnection(const Text& detail);
  InstrumentFacts Instrument() const { return {AppVersion, ChemSetNumber}; }
  // Whether image step `image` is due for this instrument.
  bool Due(const ImageProgramming& image) const { return image.due(Instrument()); }
  // Tells the window of an ending, once the event that ended the run is over.
  void AnnounceEnding();
  // Held by each event of the engine. When the outermost one is over, the
  // window hears of a run that ended in it.
  class EventScope {
   public:
    explicit EventScope(UpgradeEngine& engine) : engine_(engine) { ++engine_.eventDepth_; }
    ~EventScope() {
      if (--engine_.eventDepth_ == 0) engine_.AnnounceEnding();
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    UpgradeEngine& engine_;
  };

  // The image files of a run (run_images.cpp).
  // Copies every image file before anything is sent; a copy that cannot be
  // made ends the run (false). A file that cannot be read is noted: it stops
  // the run only if this instrument needs it.
  bool CopyImages();
  // Reads the copy of every image file this run will program, as its phase
  // will, and keeps it for its phase: the bytes checked are the bytes sent.
  // On the first that would stop the run, shows its message and returns to
  // idle. Called before anything is erased.
  bool ImagesWillProgram();
  void CloseImageFiles();

  // The programming phases (programming_phases.cpp).
  void BeginProgram(const ImageProgramming& image);
  void ProgramReply(const ImageProgramming& image);
  void SendNextRecord(const ImageProgramming& image);
  // Reads the next record of the phase's file into record_.
  void ReadRecord(const ImageProgramming& image);
  bool SendFrame(const std::vector<std::uint8_t>& frame);

  InstrumentPort& port_;
  ResponseTimer& commTimer_;
  UpgradeWindow& window_;
  std::string imageDirectory_;
  std::string copyDirectory_;
  std::function<bool()> cancelRequested_;
  bool runActive_ = false;
  bool identifyOnly_ = false;
  InstrumentCondition condition_ = InstrumentCondition::Untouched;
  // A message that ends the run is open: nothing more is taken or timed.
  bool ending_ = false;
  // usSwitchMode: whether the instrument spoke since the last expiry, and
  // how many waits it has spoken through.
  bool heardWhileRestarting_ = false;
  int restartWaits_ = 0;
  Text identification_;
  bool endingToAnnounce_ = false;
  int eventDepth_ = 0;  // events of the engine running, nested in boxes
  // The image file of the current phase, open only while a phase runs.
  image::HexReader hexReader_;
  image::ImageRecord record_;
  // The file's HexBytesRead once record_ was read.
  std::int64_t recordBytesRead_ = 0;
  // record_ is the record after the one sent last, read while the
  // instrument took that one.
  bool recordAhead_ = false;
  // Each image file as this run copied it at its start, held until its
  // phase takes the copy over; or why the file could not be read.
  struct CopiedImage {
    image::ImageFile copy;
    std::string problem;
  };
  std::array<CopiedImage, kImageStepCount> copiedImages_;
};

}  // namespace kv::upgrade
