/*
 * Stands between a run and its window: calls that make an event are written as a JSON line, and
 * the run's own calls also reach the wrapped window. JsonLines puts schema, event and port on each
 * line, and a callback adds the rest. States are reduced to phases; a phase stays open until a
 * state of another phase or the run's end closes it. RunStarted has to come before a run's other
 * calls, because it clears the start flag and the phase of the run before.
 */
#include "json_run_events.h"

#include <algorithm>
#include <utility>

#include "decimal_text.h"
#include "dialogue_steps.h"

namespace kv::app {
namespace {

// The least time between two progress lines with the same percent; a higher percent is told at
// once.
constexpr auto kProgressEvery = std::chrono::seconds(1);

// The events know two severities, so Done is told as a note, and whatever is neither Done nor Note
// as an error.
const char* SeverityName(upgrade::RunEnding ending) {
  switch (upgrade::SeverityOf(ending)) {
    case upgrade::Severity::Done:
    case upgrade::Severity::Note:
      return "note";
    case upgrade::Severity::Failure:
      break;
  }
  return "error";
}

}  // namespace

// The object is built in full before the console's writer gets it, so a callback that throws
// leaves no half line. `members` may be empty.
void JsonLines::Write(const std::string& event, const std::string& port,
                      const std::function<void(JsonWriter&)>& members) {
  JsonWriter json(true);
  json.BeginObject().Key("schema").Number(kRunEventsSchema).Key("event").String(event);
  json.Key("port");
  if (port.empty()) {
    json.Null();
  } else {
    json.String(port);
  }
  if (members) members(json);
  json.EndObject();
  console_.Write(out_, json.Text(), ConsoleWriter::Kind::Lasting);
}

// All four members are written in both cases, null where the loader cannot tell, so a script finds
// the same names each time.
void InstrumentMembers(JsonWriter& json, const upgrade::InstrumentReport& report) {
  json.Key("in_loader").Bool(report.inLoader);
  if (report.inLoader) {
    json.Key("identification").Null().Key("version").Null().Key("chemistry_set").Null();
  } else {
    json.Key("identification").String(report.identification);
    json.Key("version").String(upgrade::VersionText(report.appVersion));
    json.Key("chemistry_set").Number(report.chemSet);
  }
}

JsonEventsWindow::JsonEventsWindow(upgrade::UpgradeWindow& window, JsonLines& lines,
                                   std::string port, bool identifyOnly)
    : window_(window), lines_(lines), port_(std::move(port)), identifyOnly_(identifyOnly) {}

// Writes one line per run: started_ turns later calls away until RunStarted clears it. An upgrade
// without a stage gets its line from ImagesCopied, or from RunEnded when it stops before that. A
// null `images` leaves the member out, while an empty vector gives an empty array.
void JsonEventsWindow::Start(const std::vector<upgrade::ImageCopyReport>* images) {
  if (started_) return;
  started_ = true;
  lines_.Write("start", port_, [&](JsonWriter& json) {
    json.Key("action").String(identifyOnly_ ? "identify" : "run");
    if (!stage_.empty()) json.Key("stage").String(stage_);
    if (!images) return;
    json.Key("images").BeginArray();
    for (const upgrade::ImageCopyReport& image : *images) {
      json.BeginObject().Key("file").String(image.image->fileName);
      json.ExactText("path", image.path);
      json.Key("copied").Bool(image.copied);
      if (image.copied) {
        json.Key("size").Number(image.size).Key("sha256").String(image.sha256);
      } else {
        json.Key("problem").String(image.problem);
      }
      json.EndObject();
    }
    json.EndArray();
  });
}

void JsonEventsWindow::RunStarted() {
  started_ = false;
  phase_ = {};
  // An upgrade's start waits for its copies of the image files.
  if (identifyOnly_ || !stage_.empty()) Start(nullptr);
  window_.RunStarted();
}

void JsonEventsWindow::ImagesCopied(const std::vector<upgrade::ImageCopyReport>& images) {
  Start(&images);
  window_.ImagesCopied(images);
}

void JsonEventsWindow::InstrumentIdentified(const upgrade::InstrumentReport& report) {
  lines_.Write("identification", port_, [&](JsonWriter& json) {
    if (!stage_.empty()) json.Key("stage").String(stage_);
    InstrumentMembers(json, report);
    json.Key("decision").String(report.due.empty() ? "current" : "upgrade");
    json.Key("due").BeginArray();
    for (const upgrade::ImageProgramming* image : report.due) json.String(image->fileName);
    json.EndArray();
  });
  window_.InstrumentIdentified(report);
}

// The order of the tests matters: programming is asked first, so what is left of an image step
// counts as erasing. Other steps are told apart by the state itself. A state that is not in the
// table, or has no case here, gives the empty phase.
JsonEventsWindow::Phase JsonEventsWindow::PhaseOf(std::int32_t state) const {
  const auto found = upgrade::FindStep(state);
  if (!found) return {};
  if (found->programming) return {"program", found->step->image->fileName};
  if (upgrade::IsImageStep(*found->step)) return {"erase", found->step->image->fileName};
  switch (state) {
    case upgrade::usWaitPrompt:
    case upgrade::usWaitModel:
    case upgrade::usWaitChemSet:
      return {"identify", {}};
    case upgrade::usSwitchMode:
    case upgrade::usWaitLoader:
      return {"loader", {}};
    case upgrade::usReset:
      return {"reset", {}};
    default:
      return {};
  }
}

// Does nothing when no phase is open, so callers need not ask. Clearing phase_ at the end keeps a
// phase from being ended twice.
void JsonEventsWindow::EndPhase(const char* result) {
  if (phase_.name.empty()) return;
  lines_.Write("phase", port_, [&](JsonWriter& json) {
    json.Key("state").String("ended").Key("phase").String(phase_.name);
    if (!phase_.image.empty()) json.Key("image").String(phase_.image);
    json.Key("result").String(result);
    if (!stage_.empty()) json.Key("stage").String(stage_);
  });
  phase_ = {};
}

void JsonEventsWindow::StateEntered(std::int32_t state) {
  const Phase next = PhaseOf(state);
  // Several states can share a phase: waiting for the prompt, the model and the chemistry set in a
  // row gives one "begun" and one "ended". A state without a phase ends the open one and begins
  // none.
  if (next.name != phase_.name || next.image != phase_.image) {
    EndPhase("done");
    if (!next.name.empty()) {
      phase_ = next;
      // Below any percent, so the new phase can report from 0 although the last one may have
      // reached 100.
      sentPercent_ = -1;
      lines_.Write("phase", port_, [&](JsonWriter& json) {
        json.Key("state").String("begun").Key("phase").String(phase_.name);
        if (!phase_.image.empty()) json.Key("image").String(phase_.image);
        if (!stage_.empty()) json.Key("stage").String(stage_);
      });
    }
  }
  window_.StateEntered(state);
}

void JsonEventsWindow::SetProgressPosition(int position) {
  window_.SetProgressPosition(position);
  // Read back after the call, so the event tells the position the window really holds, whatever it
  // made of the one it was given.
  position_ = window_.ProgressPosition();
  Progress();
}

void JsonEventsWindow::SetProgressMax(int maximum) {
  window_.SetProgressMax(maximum);
  maximum_ = maximum;
  Progress();
}

void JsonEventsWindow::Progress() {
  if (phase_.name != "erase" && phase_.name != "program") return;
  // The division rounds down: 299 of 300 gives 99, and 100 waits for the full maximum. A maximum
  // of zero or less counts as 0 percent and is never divided by.
  const int percent = maximum_ > 0 ? std::clamp(position_ * 100 / maximum_, 0, 100) : 0;
  const auto now = std::chrono::steady_clock::now();
  // Forward only: the bar's return to zero at a phase's end is no news.
  if (percent < sentPercent_) return;
  // Within one percent a line needs both a full second since the last one and a moved position.
  // With a maximum of 1000, going from 501 to 502 stays at 50 percent and is told only once that
  // second has passed.
  if (percent == sentPercent_ && (now - sentAt_ < kProgressEvery || position_ == sentPosition_)) {
    return;
  }
  sentPosition_ = position_;
  sentPercent_ = percent;
  sentAt_ = now;
  lines_.Write("progress", port_, [&](JsonWriter& json) {
    json.Key("phase").String(phase_.name);
    if (!phase_.image.empty()) json.Key("image").String(phase_.image);
    json.Key("percent").Number(percent).Key("position").Number(position_);
    json.Key("maximum").Number(maximum_);
  });
}

void JsonEventsWindow::ShowMessage(const upgrade::EndingMessage& message) {
  lines_.Write("message", port_, [&](JsonWriter& json) {
    json.Key("severity").String(SeverityName(message.ending));
    json.Key("text").String(message.text);
    if (!message.detail.empty()) json.Key("detail").String(message.detail);
    if (!stage_.empty()) json.Key("stage").String(stage_);
  });
  window_.ShowMessage(message);
}

// Unlike the window's own calls, this writes the JSON line alone and passes nothing on to window_.
void JsonEventsWindow::Warning(const std::string& text,
                               const std::function<void(JsonWriter&)>& more) {
  lines_.Write("warning", port_, [&](JsonWriter& json) {
    json.Key("text").String(text);
    if (more) more(json);
  });
}

void JsonEventsWindow::RunEnded(const upgrade::RunOutcome& outcome) noexcept {
  try {
    // Keeps "start" ahead of the lines that end the run, even if the run stopped before its images
    // were copied.
    if (!started_) Start(nullptr);
    EndPhase(outcome.ending == upgrade::RunEnding::Programmed ||
                     outcome.ending == upgrade::RunEnding::UpgradeDue ||
                     outcome.ending == upgrade::RunEnding::NotNeeded
                 ? "done"
                 : "stopped");
  } catch (...) {
    // The console's writer keeps what it can; the run's ending goes on.
  }
  // Outside the try block, so the window hears of the ending even when a line could not be
  // written. The method is noexcept: an exception leaving the block above would end the program.
  window_.RunEnded(outcome);
}

}  // namespace kv::app
