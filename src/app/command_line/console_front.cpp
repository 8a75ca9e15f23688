#include "console_front.h"

#include <algorithm>

#include "idle_texts.h"

namespace kv::app {
namespace {

constexpr int kBarWidth = 30;
// Without a terminal, a percentage is printed at each of these steps.
constexpr int kLoggedStep = 25;

}  // namespace

ConsoleFront::ConsoleFront(std::FILE* out, std::FILE* err, bool terminal, bool quiet)
    : out_(out), err_(err), terminal_(terminal), quiet_(quiet) {}

std::string ConsoleFront::Shown(const std::string& text) const {
  std::string shown = text;
  if (shownDirectory.empty() || copiedDirectory.empty()) return shown;
  for (auto at = shown.find(copiedDirectory); at != std::string::npos;
       at = shown.find(copiedDirectory, at + shownDirectory.size())) {
    shown.replace(at, copiedDirectory.size(), shownDirectory);
  }
  return shown;
}

void ConsoleFront::EndBar() {
  if (!barOnLine_) return;
  std::fputc('\n', out_);
  barOnLine_ = false;
}

void ConsoleFront::SetStatusText(const Text& text) {
  shownPercent_ = -1;
  // The text of a window at rest is no news on a console.
  if (quiet_ || text == upgrade::kIdleStatus) return;
  EndBar();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void ConsoleFront::SetProgressPosition(int position) {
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
  if (quiet_ || !runActive || !runActive()) return;
  const int percent = maximum_ > 0 ? position_ * 100 / maximum_ : 0;
  if (percent == shownPercent_) return;
  if (terminal_) {
    const int filled = percent * kBarWidth / 100;
    std::fprintf(out_, "\r  [%s%s] %3d%%",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent);
    barOnLine_ = true;
  } else {
    // A few lines per phase: the first step reached, then every further one.
    const int step = percent / kLoggedStep * kLoggedStep;
    if (shownPercent_ >= 0 && step <= shownPercent_) return;
    if (step == 0) {
      shownPercent_ = 0;
      return;
    }
    std::fprintf(out_, "  %d%%\n", step);
    shownPercent_ = step;
    std::fflush(out_);
    return;
  }
  shownPercent_ = percent;
  std::fflush(out_);
}

void ConsoleFront::RunEnded(upgrade::RunEnding ending) noexcept {
  EndBar();
  if (onRunEnded) onRunEnded(ending);
}

void ConsoleFront::ShowMessage(const Text& message, upgrade::MessageIcon icon, const Text& detail) {
  EndBar();
  std::fflush(out_);
  std::string text = Shown(message);
  // A message of several lines: the later ones indented under the first.
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "\n  ");
  }
  std::fprintf(err_, "%s: %s\n", icon == upgrade::MessageIcon::Error ? "error" : "warning",
               text.c_str());
  if (!detail.empty()) std::fprintf(err_, "  %s\n", Shown(detail).c_str());
  std::fflush(err_);
}

}  // namespace kv::app
