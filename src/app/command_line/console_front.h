#pragma once
// How a run shows on a terminal or in a log: the status texts as lines, the
// progress as a live bar on a terminal and as a few percentages otherwise,
// and each message as "warning:" or "error:" on the error stream, after which
// the run goes on as if the user had pressed OK.
#include <cstdio>
#include <functional>
#include <string>

#include "upgrade_window.h"

namespace kv::app {

class ConsoleFront : public upgrade::UpgradeWindow {
 public:
  // `terminal`: `out` is a terminal, where the bar is redrawn in place.
  // `quiet`: messages only.
  ConsoleFront(std::FILE* out, std::FILE* err, bool terminal, bool quiet);

  // Paths under `copiedDirectory` are shown as under `shownDirectory` in
  // messages: the run reads copies, the user knows the files they named.
  std::string copiedDirectory;
  std::string shownDirectory;
  // Called when a run has ended, with how it ended.
  std::function<void(upgrade::RunEnding)> onRunEnded;

  // Whether a run is in progress, as the engine knows it: progress is shown
  // only then.
  std::function<bool()> runActive;

  void SetStatusText(const Text& text) override;
  int ProgressPosition() const override { return position_; }
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void SetButtonCaption(const Text&) override {}
  void SetButtonEnabled(bool) override {}
  void SetPortSelectionEnabled(bool) override {}
  void ShowProgramPage() override {}
  void ShowMessage(const Text& message, upgrade::MessageIcon icon, const Text& detail) override;
  void Beep() override {}
  void RunEnded(upgrade::RunEnding ending) noexcept override;

  // Ends a bar left on its line, so that what follows starts a line of its own.
  void EndBar();

 private:
  void ShowProgress();
  std::string Shown(const std::string& text) const;

  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const bool quiet_;
  int position_ = 0;
  int maximum_ = 100;
  int shownPercent_ = -1;
  bool barOnLine_ = false;
};

}  // namespace kv::app
