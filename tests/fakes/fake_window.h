/*
 * An in-memory window for tests of the engine: setters keep the latest value, and status and
 * progress also keep a history, so that a test can check the path as well as the end. Callbacks
 * let a test act at set moments; EngineRig uses two of them to drain the port when a box opens and
 * to read the engine's state.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "upgrade_window.h"

namespace kv::fakes {

struct ShownMessage {
  std::string text;
  upgrade::MessageIcon icon;
  // Read after onMessageOpen and before duringMessage; -1 when no currentState is set.
  int stateWhenShown;
  std::string detail;
  upgrade::RunEnding ending;
};

// Records what the engine shows; its message boxes close at once, after
// running `duringMessage` (bytes arriving while a box is open, say).
class FakeWindow : public upgrade::UpgradeWindow {
 public:
  std::string status;
  std::vector<std::string> statuses;
  int position = 0;
  int maximum = 100;
  std::vector<std::pair<int, int>> progressHistory;  // (position, maximum) after each change
  std::string caption;
  bool buttonEnabled = false;
  bool portSelectionEnabled = false;
  bool programPage = false;
  std::vector<ShownMessage> messages;
  std::function<void()> duringMessage;
  std::function<void()> onMessageOpen;  // before the box's loop runs
  std::function<int()> currentState;
  int beeps = 0;
  std::vector<upgrade::RunEnding> endings;         // every RunEnded, in order
  std::vector<upgrade::RunOutcome> outcomes;       // the same, with what each left
  int starts = 0;                                  // every RunStarted
  std::vector<upgrade::InstrumentReport> reports;  // every InstrumentIdentified
  std::function<void(upgrade::RunEnding)> onRunEnded;

  void SetStatusText(const Text& text) override {
    status = text;
    statuses.push_back(text);
  }
  int ProgressPosition() const override { return position; }
  void SetProgressPosition(int value) override {
    // The inner max keeps the upper bound at 0 or more, since std::clamp needs ordered bounds:
    // with maximum 100, 130 becomes 100; with maximum -5, any value becomes 0.
    position = std::clamp(value, 0, std::max(maximum, 0));
    progressHistory.emplace_back(position, maximum);
  }
  void SetProgressMax(int value) override {
    maximum = value;
    // A lower maximum pulls the position down with it: 80 of 100, then a maximum of 50, records
    // (50, 50).
    position = std::min(position, std::max(maximum, 0));
    progressHistory.emplace_back(position, maximum);
  }
  void SetButtonCaption(const Text& text) override { caption = text; }
  void SetButtonEnabled(bool enabled) override { buttonEnabled = enabled; }
  void SetPortSelectionEnabled(bool enabled) override { portSelectionEnabled = enabled; }
  void ShowProgramPage() override { programPage = true; }
  void ShowMessage(const upgrade::EndingMessage& message) override {
    if (onMessageOpen) onMessageOpen();
    // Recorded before duringMessage runs, so that callback finds the open box as the last entry of
    // `messages`.
    messages.push_back({message.text, message.icon, currentState ? currentState() : -1,
                        message.detail, message.ending});
    if (duringMessage) duringMessage();
  }
  void Beep() override { ++beeps; }
  void InstrumentIdentified(const upgrade::InstrumentReport& report) override {
    reports.push_back(report);
  }
  void RunStarted() override { ++starts; }
  void RunEnded(const upgrade::RunOutcome& outcome) noexcept override {
    endings.push_back(outcome.ending);
    outcomes.push_back(outcome);
    // Called once both lists hold this run. It must not throw: RunEnded is noexcept, so an
    // exception would end the test program.
    if (onRunEnded) onRunEnded(outcome.ending);
  }
};

}  // namespace kv::fakes
