#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "run_ending.h"
#include "text.h"

namespace kv::upgrade {

enum class MessageIcon { Warning, Error };

// What a run has learnt of the instrument, and what it will program.
struct InstrumentReport {
  // It answered the first CR LF from its loader: nothing else is known, and
  // every image is due.
  bool inLoader = false;
  Text identification;          // the identification line, without its line end
  std::int32_t appVersion = 0;  // times 100; 0 when unknown
  std::int32_t chemSet = 0;     // 0 when unknown
  // The images a run programs, in order; empty when none is due.
  std::vector<const ImageProgramming*> due;
};

// An image file as a run took it at its start: the bytes the run will check
// and send, or why it has none.
struct ImageCopyReport {
  const ImageProgramming* image = nullptr;
  std::string path;  // the file the user keeps, as messages name it
  bool copied = false;
  std::int64_t size = 0;  // bytes copied
  std::string sha256;     // their digest, lower-case hex
  std::string problem;    // when not copied: why the file could not be read
};

// A message a run ends with: what its box shows, and how the run ends.
struct EndingMessage {
  Text text;
  MessageIcon icon = MessageIcon::Warning;
  Text detail;  // when not empty, says more below the message
  RunEnding ending = RunEnding::None;
};

// The parts of the main window that an upgrade run shows itself on.
class UpgradeWindow {
 public:
  virtual ~UpgradeWindow() = default;
  virtual void SetStatusText(const Text& text) = 0;
  // The status line of a window at rest: the window shows it as any other
  // text; a front end that only tells of runs may leave it out.
  virtual void SetIdleStatus(const Text& text) { SetStatusText(text); }
  // The progress bar keeps its position within 0 and its maximum.
  virtual int ProgressPosition() const = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  virtual void SetButtonCaption(const Text& caption) = 0;
  virtual void SetButtonEnabled(bool enabled) = 0;
  // The port label and the port list together.
  virtual void SetPortSelectionEnabled(bool enabled) = 0;
  virtual void ShowProgramPage() = 0;
  // A modal box with an OK button, titled with the window's caption; returns
  // when the user has closed it. Events keep being delivered meanwhile. Every
  // message of a run ends it, as `message.ending` says.
  virtual void ShowMessage(const EndingMessage& message) = 0;
  // The system's default alert sound, once.
  virtual void Beep() = 0;
  // The instrument has told what it is (or that it waits in its loader),
  // before the run decides what to do. The window shows nothing of it.
  virtual void InstrumentIdentified(const InstrumentReport& report) = 0;
  // An upgrade run has taken its copies of the image files, before sending
  // anything. The window shows nothing of it.
  virtual void ImagesCopied(const std::vector<ImageCopyReport>& images) { (void)images; }
  // The run enters the dialogue's state `state` (a row of kDialogueSteps, or
  // an image's programming), before it shows or sends anything for it. The
  // window shows nothing of it.
  virtual void StateEntered(std::int32_t state) { (void)state; }
  // A frame of `bytes` bytes (a record or an end marker) has gone to the
  // port in a programming phase. The window shows nothing of it.
  virtual void FrameSent(std::size_t bytes) { (void)bytes; }
  // A run has begun: Start (or an identification) was pressed while idle.
  virtual void RunStarted() {}
  // A run has ended, and how: called once per run, when the event that ended
  // it is over (its messages closed, its last status text shown).
  virtual void RunEnded(const RunOutcome& outcome) noexcept = 0;
};

}  // namespace kv::upgrade
