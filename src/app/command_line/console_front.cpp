/*
 * Turns the events of a run into console output by one of three routes: a row of the port board, a
 * bar redrawn in place on a terminal, or plain percentage lines. Changes of position or maximum
 * end in ShowProgress, which works only while runActive_ is set and keeps in shownPercent_ what it
 * last showed. Tell and Say first close an open bar, then hand whole lines to Emit. Quiet mode
 * silences Tell and the progress, but not Say.
 */
#include "console_front.h"

#include <algorithm>
#include <utility>

#include "decimal_text.h"

namespace kv::app {
namespace {

constexpr int kBarWidth = 30;
// Without a terminal, a percentage is printed at each of these steps.
constexpr int kLoggedStep = 25;

using Kind = ConsoleWriter::Kind;

}  // namespace

ConsoleFront::ConsoleFront(ConsoleWriter& console, std::FILE* out, std::FILE* err, bool terminal,
                           bool quiet)
    : console_(console), out_(out), err_(err), terminal_(terminal), quiet_(quiet) {}

ConsoleFront::ConsoleFront(ConsoleWriter& console, std::FILE* out, std::FILE* err, bool terminal,
                           bool quiet, std::string prefix, PortBoard* board, int boardRow)
    : console_(console),
      out_(out),
      err_(err),
      terminal_(terminal),
      quiet_(quiet),
      prefix_(std::move(prefix)),
      board_(board),
      boardRow_(boardRow) {}

void ConsoleFront::Emit(std::FILE* stream, const std::string& lines) {
  if (board_) {
    board_->Print(stream, lines);
  } else {
    console_.Write(stream, lines, Kind::Lasting);
  }
}

// Only a terminal without a board leaves a bar open, so the newline can go straight to the writer.
void ConsoleFront::EndBar() {
  if (!barOnLine_) return;
  console_.Write(out_, "\n", Kind::Lasting);
  barOnLine_ = false;
}

void ConsoleFront::Tell(const std::string& line) {
  if (quiet_) return;
  EndBar();
  Emit(out_, prefix_ + line + "\n");
}

void ConsoleFront::Say(const char* label, const std::string& text, const std::string& detail) {
  EndBar();
  std::string shown = text;
  // A message of several lines: the later ones indented under the first.
  for (auto at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
    // The replacement holds no "\r\n", so searching again from the same place finds the next
    // break: "a\r\nb" becomes "a\n  b".
    shown.replace(at, 2, "\n  ");
  }
  std::string lines = prefix_ + label + ": " + shown + "\n";
  if (!detail.empty()) lines += prefix_ + "  " + detail + "\n";
  Emit(err_, lines);
}

void ConsoleFront::SetStatusText(const Text& text) {
  // Forgets the last percentage, so that a new phase standing at the same value is shown again.
  shownPercent_ = -1;
  if (board_) {
    board_->SetPhase(boardRow_, text);
    return;
  }
  Tell(text);
}

void ConsoleFront::SetProgressPosition(int position) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
  // negative maximum gives position 0.
  position_ = std::clamp(position, 0, std::max(maximum_, 0));
  ShowProgress();
}

void ConsoleFront::SetProgressMax(int maximum) {
  maximum_ = maximum;
  position_ = std::clamp(position_, 0, std::max(maximum_, 0));
  ShowProgress();
}

// Redrawn only when the whole percentage changes: a transfer moves the bar
// once per record.
void ConsoleFront::ShowProgress() {
  if (quiet_ || !runActive_) return;
  const int percent = maximum_ > 0 ? position_ * 100 / maximum_ : 0;
  if (percent == shownPercent_) return;
  if (board_) {
    board_->SetPercent(boardRow_, percent);
  } else if (terminal_) {
    // At 50 percent this is 50 * 30 / 100 = 15, so 15 '#' and 15 '.'.
    const int filled = percent * kBarWidth / 100;
    const std::string bar = "\r  [" + std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    // Padded to three columns, so that each redraw covers the whole of the one before.
    const std::string number = std::to_string(percent);
    // A bar the console cannot take now is dropped: the next one says more.
    console_.Write(
        out_, bar + std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "%",
        percent == 100 ? Kind::Lasting : Kind::Passing);
    barOnLine_ = true;
  } else {
    // A few lines per phase: the first step reached, then every further one.
    const int step = percent / kLoggedStep * kLoggedStep;
    // In this branch shownPercent_ holds a step, not the exact percentage: 10 stores 0 silently,
    // 30 prints 25%, 49 prints nothing and 55 prints 50%.
    if (shownPercent_ >= 0 && step <= shownPercent_) return;
    shownPercent_ = step;
    if (step > 0) Emit(out_, prefix_ + "  " + std::to_string(step) + "%\n");
    return;
  }
  shownPercent_ = percent;
}

void ConsoleFront::ShowMessage(const upgrade::EndingMessage& message) {
  if (muted_) return;
  // Every message of a run ends it; only an instrument that needs nothing is
  // no error.
  const bool note = upgrade::SeverityOf(message.ending) == upgrade::Severity::Note;
  Say(note ? "note" : "error", message.text, message.detail);
}

void ConsoleFront::InstrumentIdentified(const upgrade::InstrumentReport& report) {
  if (onIdentified) onIdentified(report);
  if (report.inLoader) {
    Tell("Instrument: waiting in its loader; its version and chemistry set are not known");
  } else {
    Tell("Instrument: " + report.identification + " (software " +
         upgrade::VersionText(report.appVersion) + ", chemistry set " +
         std::to_string(report.chemSet) + ")");
  }
  std::string due;
  for (const upgrade::ImageProgramming* image : report.due) {
    due += std::string(due.empty() ? "" : ", ") + image->fileName;
  }
  Tell("To program: " + (due.empty() ? std::string("nothing") : due));
}

void ConsoleFront::RunStarted() {
  runActive_ = true;
  shownPercent_ = -1;
}

void ConsoleFront::RunEnded(const upgrade::RunOutcome& outcome) noexcept {
  // Progress stops and the bar's line is closed before the callback, so that whatever it prints
  // starts on a fresh line.
  runActive_ = false;
  EndBar();
  if (onRunEnded) onRunEnded(outcome);
}

}  // namespace kv::app
