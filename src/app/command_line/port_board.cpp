/*
 * Keeps one text row per port and redraws the block in place, moving the cursor up over the rows
 * drawn last and clearing from there. The setters change a row and mark the board as changed, and
 * Refresh decides whether that calls for a drawing. The erasing relies on drawnRows_ matching the
 * board lines directly above the cursor, so other text for the same terminal has to go through
 * Print.
 */
#include "port_board.h"

#include <algorithm>

#include "plain_numbers.h"

namespace kv::app {
namespace {

using Kind = ConsoleWriter::Kind;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text + std::string(width - text.size(), ' ');
}

}  // namespace

PortBoard::PortBoard(ConsoleWriter& console, std::FILE* out) : console_(console), out_(out) {}

int PortBoard::AddRow(const std::string& label) {
  rows_.push_back({label, "waiting", -1, Clock::now(), {}, false});
  changed_ = true;
  return static_cast<int>(rows_.size()) - 1;
}

void PortBoard::SetPhase(int row, const std::string& phase) {
  Row& shown = rows_.at(static_cast<std::size_t>(row));
  if (shown.done || shown.phase == phase) return;
  shown.phase = phase;
  // The old phase's percentage does not apply to the new one; -1 leaves the column blank.
  shown.percent = -1;
  changed_ = true;
}

void PortBoard::SetPercent(int row, int percent) {
  Row& shown = rows_.at(static_cast<std::size_t>(row));
  if (shown.done || shown.percent == percent) return;
  shown.percent = percent;
  changed_ = true;
}

void PortBoard::SetOutcome(int row, const std::string& outcome) {
  Row& shown = rows_.at(static_cast<std::size_t>(row));
  shown.phase = outcome;
  shown.percent = -1;
  shown.done = true;
  shown.ended = Clock::now();
  changed_ = true;
  Draw();
}

std::string PortBoard::Erase() const {
  // With no rows on screen there is nothing to go up over, and a terminal takes a count of 0 as 1,
  // which would wipe a line that is not the board's.
  if (drawnRows_ == 0) return {};
  // Up to the board's first row, and everything from there on cleared.
  return "\x1b[" + std::to_string(drawnRows_) + "A\r\x1b[J";
}

std::string PortBoard::Rows() const {
  std::size_t labelWidth = 4;
  for (const Row& row : rows_) labelWidth = std::max(labelWidth, row.label.size());
  const Clock::time_point now = Clock::now();
  std::string text;
  for (const Row& row : rows_) {
    const double seconds =
        std::chrono::duration<double>((row.done ? row.ended : now) - row.started).count();
    text +=
        Padded(row.label, labelWidth) + "  " + Padded(row.phase, 36) + "  " +
        (row.percent >= 0 ? Padded(std::to_string(row.percent) + "%", 4) : std::string(4, ' ')) +
        "  " + FixedDecimals(seconds, 1) + " s\n";
  }
  return text;
}

void PortBoard::Draw() {
  if (closed_) return;
  const std::string rows = Rows();
  console_.Write(out_, Erase() + rows, Kind::Lasting);
  drawnRows_ = static_cast<int>(rows_.size());
  drawnAt_ = Clock::now();
  changed_ = false;
}

void PortBoard::Print(std::FILE* stream, const std::string& lines) {
  if (closed_ || drawnRows_ == 0) {
    console_.Write(stream, lines, Kind::Lasting);
    return;
  }
  console_.Write(out_, Erase(), Kind::Lasting);
  // Makes the Draw below erase nothing; otherwise it would wipe the lines just printed.
  drawnRows_ = 0;
  console_.Write(stream, lines, Kind::Lasting);
  Draw();
}

void PortBoard::Refresh() {
  if (changed_ || Clock::now() - drawnAt_ >= std::chrono::seconds(1)) Draw();
}

void PortBoard::Close() {
  // Drawn before closed_ is set, since Draw does nothing afterwards.
  Draw();
  closed_ = true;
}

}  // namespace kv::app
