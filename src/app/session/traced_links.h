/*
 * Each class here implements the interface it wraps, so the engine can be given the wrapper in
 * place of the real object. The wrappers own nothing: they hold references to the wrapped object
 * and to a trace pointer kept by their creator. UpgradeSession gives the three of them the same
 * pointer, so one assignment switches tracing for the whole dialogue.
 */
#pragma once
// The engine's port, timer and window, passed through a DialogueTrace when
// there is one. Without a trace each call goes straight on.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dialogue_trace.h"
#include "instrument_port.h"
#include "response_timer.h"
#include "upgrade_window.h"

namespace kv::app {

// Queued and received bytes, refusals and flushes are traced; LineDiagnosis is passed on
// unrecorded.
class TracedPort : public upgrade::InstrumentPort {
 public:
  TracedPort(upgrade::InstrumentPort& port, DialogueTrace*& trace) : port_(port), trace_(trace) {}
  void PutString(const Text& text) override;
  void PutChar(std::uint8_t byte) override;
  void PutBytes(std::span<const std::uint8_t> bytes) override;
  std::uint8_t GetChar() override;
  std::size_t GetBytes(std::span<std::uint8_t> into) override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;
  Text LineDiagnosis() const override { return port_.LineDiagnosis(); }

 private:
  upgrade::InstrumentPort& port_;
  // A reference to the pointer, not a copy of it: a trace set after construction is seen at the
  // next call. The pointer variable must outlive this object.
  DialogueTrace*& trace_;
};

// Starting and stopping leave no line; only a changed interval does.
class TracedTimer : public upgrade::ResponseTimer {
 public:
  TracedTimer(upgrade::ResponseTimer& timer, DialogueTrace*& trace)
      : timer_(timer), trace_(trace) {}
  void SetInterval(int milliseconds) override;
  void Start() override { timer_.Start(); }
  void Stop() override { timer_.Stop(); }

 private:
  upgrade::ResponseTimer& timer_;
  DialogueTrace*& trace_;
  // The last interval set, traced or not. It starts at -1 so that the first ordinary setting
  // counts as a change.
  int interval_ = -1;
};

// The calls forwarded inline here, such as progress and button changes, leave no trace line. A new
// call that should appear in the trace needs a body that notes it before forwarding.
class TracedWindow : public upgrade::UpgradeWindow {
 public:
  TracedWindow(upgrade::UpgradeWindow& window, DialogueTrace*& trace)
      : window_(window), trace_(trace) {}
  void SetStatusText(const Text& text) override;
  void SetIdleStatus(const Text& text) override;
  int ProgressPosition() const override { return window_.ProgressPosition(); }
  void SetProgressPosition(int position) override { window_.SetProgressPosition(position); }
  void SetProgressMax(int maximum) override { window_.SetProgressMax(maximum); }
  void SetButtonCaption(const Text& caption) override { window_.SetButtonCaption(caption); }
  void SetButtonEnabled(bool enabled) override { window_.SetButtonEnabled(enabled); }
  void SetPortSelectionEnabled(bool enabled) override { window_.SetPortSelectionEnabled(enabled); }
  void ShowProgramPage() override { window_.ShowProgramPage(); }
  void ShowMessage(const upgrade::EndingMessage& message) override;
  void Beep() override;
  void InstrumentIdentified(const upgrade::InstrumentReport& report) override;
  void ImagesCopied(const std::vector<upgrade::ImageCopyReport>& images) override;
  void StateEntered(std::int32_t state) override { window_.StateEntered(state); }
  void FrameSent(std::size_t bytes) override { window_.FrameSent(bytes); }
  void RunStarted() override { window_.RunStarted(); }
  void RunEnded(const upgrade::RunOutcome& outcome) noexcept override;

 private:
  upgrade::UpgradeWindow& window_;
  DialogueTrace*& trace_;
};

}  // namespace kv::app
