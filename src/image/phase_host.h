#pragma once
// What a programming phase asks of the upgrade run it belongs to. The engine
// implements it; the phase itself owns no window, port or timer.
#include <cstdint>
#include <string>

#include "text.h"

namespace kv::image {

enum class PhaseKind { Application, ChemistryData };

class PhaseHost {
 public:
  virtual ~PhaseHost() = default;

  // The window.
  virtual void SetStatusText(const Text& text) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  // A modal warning box; returns when the user has closed it.
  virtual void ShowWarning(const Text& message) = 0;
  // The directory of the running executable, where the image files lie.
  virtual std::string ExecutableDirectory() = 0;

  // The port: queue bytes for sending. Both may throw on a port error.
  virtual void PutString(const Text& text) = 0;
  virtual void PutChar(std::uint8_t byte) = 0;

  // The response timer's interval; the reply handler starts the timer.
  virtual void SetResponseInterval(int milliseconds) = 0;

  // The run: enter the phase's state, empty the reply, leave the phase
  // successfully (on to the data erase, or to the reset), or return to idle.
  virtual void EnterPhase(PhaseKind phase) = 0;
  virtual void EmptyReplyText() = 0;
  virtual void FinishPhase(PhaseKind phase) = 0;
  virtual void ResetToIdle() = 0;
};

}  // namespace kv::image
