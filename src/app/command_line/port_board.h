#pragma once
// Several instruments on one terminal: a row per port (its label, the run's
// status, its percentage and the time since it began), redrawn in place
// below the lines that stay. Everything goes through the ConsoleWriter.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console_writer.h"

namespace kv::app {

class PortBoard {
 public:
  using Clock = std::chrono::steady_clock;

  PortBoard(ConsoleWriter& console, std::FILE* out);

  // A row for a port; its index.
  int AddRow(const std::string& label);
  void SetPhase(int row, const std::string& phase);
  void SetPercent(int row, int percent);
  // The row's run is over: its outcome stays, its clock stops.
  void SetOutcome(int row, const std::string& outcome);

  // Lines that stay, written to `stream` above the board.
  void Print(std::FILE* stream, const std::string& lines);
  // Redraws the board when something changed since the last drawing or a
  // second has passed (the elapsed times move).
  void Refresh();
  // Draws it a last time; what follows goes below it.
  void Close();

 private:
  struct Row {
    std::string label;
    std::string phase;
    int percent = -1;
    Clock::time_point started;
    Clock::time_point ended;
    bool done = false;
  };
  std::string Rows() const;
  std::string Erase() const;
  void Draw();

  ConsoleWriter& console_;
  std::FILE* const out_;
  std::vector<Row> rows_;
  int drawnRows_ = 0;
  bool changed_ = true;
  bool closed_ = false;
  Clock::time_point drawnAt_;
};

}  // namespace kv::app
