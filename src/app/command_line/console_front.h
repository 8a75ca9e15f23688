#pragma once
// How a run shows on a terminal or in a log: the status texts as lines, the
// progress as a live bar on a terminal and as a few percentages otherwise,
// what the instrument is and what the run will program, and each message on
// the error stream labelled by what it did to the run: "error:" for one that
// ended it, "note:" for an instrument that needs nothing. The run then goes
// on as if the user had pressed OK. Everything goes through a ConsoleWriter,
// so that the run never waits for the console.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console_writer.h"
#include "port_board.h"
#include "upgrade_window.h"

namespace kv::app {

class ConsoleFront : public upgrade::UpgradeWindow {
 public:
  // `terminal`: `out` is a terminal, where the bar is redrawn in place.
  // `quiet`: messages only.
  ConsoleFront(ConsoleWriter& console, std::FILE* out, std::FILE* err, bool terminal, bool quiet);
  // One of several instruments: each line starts with `prefix` ("port 3: "),
  // and on a terminal (`board`) the status and progress are the port's row
  // of the board instead of lines and a bar.
  ConsoleFront(ConsoleWriter& console, std::FILE* out, std::FILE* err, bool terminal, bool quiet,
               std::string prefix, PortBoard* board, int boardRow);

  // While muted, a message ends the run as ever but is not printed: its
  // owner tells the outcome in its own words (a wait, a check after a run).
  void SetMuted(bool muted) { muted_ = muted; }

  // Called when a run has ended, with how it ended.
  std::function<void(const upgrade::RunOutcome&)> onRunEnded;
  // Called with what a run learnt of the instrument, and with its copies.
  std::function<void(const upgrade::InstrumentReport&)> onIdentified;
  std::function<void(const std::vector<upgrade::ImageCopyReport>&)> onImagesCopied;
  std::function<void(std::int32_t)> onStateEntered;
  std::function<void(std::size_t)> onFrameSent;

  void SetStatusText(const Text& text) override;
  // The text of a window at rest is no news on a console.
  void SetIdleStatus(const Text&) override { runActive_ = false; }
  int ProgressPosition() const override { return position_; }
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void SetButtonCaption(const Text&) override {}
  void SetButtonEnabled(bool) override {}
  void SetPortSelectionEnabled(bool) override {}
  void ShowProgramPage() override {}
  void ShowMessage(const upgrade::EndingMessage& message) override;
  void Beep() override {}
  void InstrumentIdentified(const upgrade::InstrumentReport& report) override;
  void ImagesCopied(const std::vector<upgrade::ImageCopyReport>& images) override {
    if (onImagesCopied) onImagesCopied(images);
  }
  void StateEntered(std::int32_t state) override {
    if (onStateEntered) onStateEntered(state);
  }
  void FrameSent(std::size_t bytes) override {
    if (onFrameSent) onFrameSent(bytes);
  }
  void RunStarted() override;
  void RunEnded(const upgrade::RunOutcome& outcome) noexcept override;

  // A line of the run's own story on stdout (not in quiet mode).
  void Tell(const std::string& line);
  // A labelled line on stderr: "error", "warning" or "note", with more lines
  // indented under it.
  void Say(const char* label, const std::string& text, const std::string& detail = {});

  int BoardRow() const { return boardRow_; }

  // Ends a bar left on its line, so that what follows starts a line of its own.
  void EndBar();

 private:
  void ShowProgress();
  // Lasting lines for `stream`, above the board when there is one.
  void Emit(std::FILE* stream, const std::string& lines);

  ConsoleWriter& console_;
  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const bool quiet_;
  // From Start until the window would be at rest again: progress is news
  // only meanwhile.
  bool runActive_ = false;
  int position_ = 0;
  int maximum_ = 100;
  int shownPercent_ = -1;
  bool barOnLine_ = false;
  bool muted_ = false;
  const std::string prefix_;
  PortBoard* const board_ = nullptr;
  const int boardRow_ = 0;
};

}  // namespace kv::app
