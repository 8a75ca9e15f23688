#pragma once
// A run told to a program as JSON Lines on stdout: one object per line, each
// with "schema", "event" and "port". The events, in order: "start" (with the
// image files' sizes and SHA-256 for an upgrade), "identification", for each
// phase "phase" with "state": "begun" and "ended", "progress" (at most once
// per percent, or once a second), "message", "warning", and last for each
// port "outcome". docs/run-events.schema.json describes every member.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console_writer.h"
#include "json_writer.h"
#include "upgrade_window.h"

namespace kv::app {

inline constexpr int kRunEventsSchema = 1;

// The lines, written whole and in order through the console's writer.
class JsonLines {
 public:
  JsonLines(ConsoleWriter& console, std::FILE* out) : console_(console), out_(out) {}
  // A line for `event` on `port` (empty: null, for what concerns no port);
  // `members` adds the event's own members.
  void Write(const std::string& event, const std::string& port,
             const std::function<void(JsonWriter&)>& members);

 private:
  ConsoleWriter& console_;
  std::FILE* const out_;
};

// The instrument as an identification found it, as a JSON object's members.
void InstrumentMembers(JsonWriter& json, const upgrade::InstrumentReport& report);

// Passes everything on to `window` and tells it as events on `port`.
class JsonEventsWindow : public upgrade::UpgradeWindow {
 public:
  JsonEventsWindow(upgrade::UpgradeWindow& window, JsonLines& lines, std::string port,
                   bool identifyOnly);

  void SetStatusText(const Text& text) override { window_.SetStatusText(text); }
  void SetIdleStatus(const Text& text) override { window_.SetIdleStatus(text); }
  int ProgressPosition() const override { return window_.ProgressPosition(); }
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void SetButtonCaption(const Text& caption) override { window_.SetButtonCaption(caption); }
  void SetButtonEnabled(bool enabled) override { window_.SetButtonEnabled(enabled); }
  void SetPortSelectionEnabled(bool enabled) override { window_.SetPortSelectionEnabled(enabled); }
  void ShowProgramPage() override { window_.ShowProgramPage(); }
  void ShowMessage(const upgrade::EndingMessage& message) override;
  void Beep() override { window_.Beep(); }
  void InstrumentIdentified(const upgrade::InstrumentReport& report) override;
  void ImagesCopied(const std::vector<upgrade::ImageCopyReport>& images) override;
  void StateEntered(std::int32_t state) override;
  void FrameSent(std::size_t bytes) override { window_.FrameSent(bytes); }
  void RunStarted() override;
  void RunEnded(const upgrade::RunOutcome& outcome) noexcept override;

  // What the run's owner adds: "check" for the identification after a
  // run, "wait" while it waits for the instrument. Empty: the run itself.
  void SetStage(std::string stage) { stage_ = std::move(stage); }
  // A warning of the run's owner (a slow adapter, a record not written).
  // `more` adds the warning's own members.
  void Warning(const std::string& text, const std::function<void(JsonWriter&)>& more = {});

 private:
  struct Phase {
    std::string name;  // empty: none
    std::string image;
  };
  Phase PhaseOf(std::int32_t state) const;
  void EndPhase(const char* result);
  void Progress();
  void Start(const std::vector<upgrade::ImageCopyReport>* images);

  upgrade::UpgradeWindow& window_;
  JsonLines& lines_;
  const std::string port_;
  const bool identifyOnly_;
  std::string stage_;
  bool started_ = false;
  Phase phase_;
  int position_ = 0;
  int maximum_ = 100;
  int sentPercent_ = -1;
  int sentPosition_ = -1;
  std::chrono::steady_clock::time_point sentAt_;
};

}  // namespace kv::app
