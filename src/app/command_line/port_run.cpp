/*
 * Takes one port through its work as a chain of events. Begin opens the port or starts probing for
 * it, the session then sets the engine going, and the end of each engine run comes back through
 * RunEnded to the handler for the current stage_. That handler tries again, moves to the next
 * stage or calls Finish, which closes the port, settles result_ and reports to the owner. The
 * stages share portFailed_, cancelled_ and deadline_ to decide between another try and an end,
 * while the front's callbacks fill result_ and feed the latency measurement.
 */
#include "port_run.h"

#include <QTimer>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <algorithm>

#include "adapter_search.h"
#include "command_line_options.h"
#include "device_inspection.h"
#include "image_check.h"
#include "native_paths.h"
#include "plain_numbers.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "product_texts.h"
#include "termination_signals.h"

namespace kv::app {
namespace {

using Clock = std::chrono::steady_clock;

// --wait looks for the device this often; an instrument is probed as the
// first step of a run probes it, one wait for its prompt at a time.
constexpr auto kLookAgain = std::chrono::seconds(1);
// --verify gives the new software this long to answer after the reset.
constexpr auto kCheckWithin = std::chrono::seconds(30);

// Lines need a label when several ports share the output: a port labelled COM3 gets "COM3: ", but
// a lone port gets nothing.
std::string Prefix(const RunPlan& plan, const PortPlan& port) {
  return plan.ports.size() > 1 ? port.label + ": " : std::string();
}

}  // namespace

PortRun::PortRun(const RunPlan& plan, const PortPlan& port, RunOutputs outputs, int boardRow)
    : plan_(plan),
      port_(port),
      outputs_(outputs),
      front_(outputs.console, outputs.out, outputs.err, outputs.terminal && plan.ports.size() == 1,
             plan.quiet, Prefix(plan, port), outputs.board, boardRow) {
  if (outputs_.json) {
    jsonWindow_ =
        std::make_unique<JsonEventsWindow>(front_, *outputs_.json, port_.label, plan_.identifyOnly);
  }
  front_.onRunEnded = [this](const upgrade::RunOutcome& outcome) {
    // Taken up once the engine's event is over.
    QTimer::singleShot(0, this, [this, outcome] { RunEnded(outcome); });
  };
  // The probe and the run itself fill `before`; the check after programming fills `after`, so what
  // was found at the start is not overwritten.
  front_.onIdentified = [this](const upgrade::InstrumentReport& report) {
    (stage_ == Stage::Checking ? result_.after : result_.before) = report;
  };
  front_.onImagesCopied = [this](const std::vector<upgrade::ImageCopyReport>& images) {
    result_.images = images;
  };
  // Each state entered starts a new frame count, which WarnSlowAdapter takes off the total of the
  // image being programmed. In a state that programs nothing, programming_ is null.
  front_.onStateEntered = [this](std::int32_t state) {
    const auto found = upgrade::FindStep(state);
    programming_ = found && found->programming ? found->step->image : nullptr;
    framesSent_ = 0;
    latency_.PhaseBegun();
  };
  front_.onFrameSent = [this](std::size_t bytes) { FrameSent(bytes); };
}

// Members declared after session_, such as result_, latency_ and lastProbeProblem_, would
// otherwise be destroyed before it, while its callbacks still refer to them.
PortRun::~PortRun() { session_.reset(); }

// The session is made once and shared by the probes, the run and the check, so one trace covers
// them. On false the port is already finished, and the caller has just to return.
bool PortRun::EnsureSession() {
  if (session_) return true;
  upgrade::UpgradeWindow& window =
      jsonWindow_ ? static_cast<upgrade::UpgradeWindow&>(*jsonWindow_) : front_;
  session_ = std::make_unique<UpgradeSession>(port_.ports, plan_.imageDirectory, window, &owner_);
  // A run copies the image files before it sends anything; Ctrl+C while
  // it copies a large one ends it there.
  session_->Engine().SetCancelRequested([] { return TerminationSignals::Requested(); });
  session_->onHandlerError = [this](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // A failed probe is routine while waiting, so its error is kept in lastProbeProblem_ and
      // told if the time runs out.
      if (stage_ != Stage::Probing) front_.Say("error", e.what());
      lastProbeProblem_ = e.what();
    } catch (...) {
      front_.Say("error", "Unknown error");
    }
    portFailed_ = true;
    // The same button starts a run on an idle engine and cancels one under way, hence the test.
    // The ending that follows finds portFailed_ set and is judged by it.
    if (session_->Engine().UpgradeState != upgrade::usIdle) session_->ProgramButtonClick();
  };
  if (port_.tracePath.empty()) return true;
  const std::string problem =
      session_->TraceTo(port_.tracePath, plan_.untouchable, plan_.arguments);
  if (!problem.empty()) {
    front_.Say("error", "Cannot write the trace file " + port_.tracePath + ": " + problem);
    Finish({CommandEnding::Kind::TraceRefused, {}});
    return false;
  }
  // The error_code form does not throw: a device name that cannot be resolved is written without
  // an arrow. A link is written with its target, as in "/dev/instrument -> /dev/ttyUSB0".
  std::error_code error;
  const std::string resolved =
      PathText(std::filesystem::canonical(NativePath(port_.device), error));
  session_->TraceHeader(
      "port",
      port_.portShown + (error || resolved == port_.device ? std::string() : " -> " + resolved));
  return true;
}

void PortRun::Begin() {
  started_ = Clock::now();
  result_.device = port_.device;
  if (plan_.waitSeconds > 0) {
    deadline_ = started_ + std::chrono::seconds(plan_.waitSeconds);
    front_.Tell("Waiting up to " + std::to_string(plan_.waitSeconds) + " s for the instrument on " +
                port_.portShown);
    if (jsonWindow_) jsonWindow_->SetStage("wait");
    Probe();
    return;
  }
  if (!EnsureSession()) return;
  std::string why;
  if (!OpenPort(&why)) {
    // Noted in the trace as well as said, and before Finish, so that the trace shows why nothing
    // followed.
    session_->Note("error", std::string(kPortNotAvailableMessage) + " " + why);
    front_.Say("error", kPortNotAvailableMessage, why);
    Finish({CommandEnding::Kind::PortNotOpened, {}});
    return;
  }
  StartRun();
}

bool PortRun::OpenPort(std::string* why) {
  serial::ComPort& serialPort = session_->Port();
  serialPort.SetComNumber(static_cast<uint16_t>(port_.portNumber));
  try {
    serialPort.SetOpen(true);
  } catch (const std::exception& error) {
    *why = serial::WhyUnusable(serialPort.OpenFailureReport(error));
    return false;
  }
  // Forgets the failure of an earlier probe; left set, it would make AfterProbe treat an
  // instrument that answers as missing.
  portFailed_ = false;
  session_->Note("event", port_.portShown + " open");
  return true;
}

void PortRun::StartRun() {
  // When AfterProbe calls this, stage_ is still Probing and the port is already open.
  if (stage_ != Stage::Probing) {
    front_.Tell("Opened " + port_.portShown);
    const serial::AdapterDetails details = serial::DetailsOf(port_.device);
    result_.adapterSerial = details.serialNumber;
    const std::string adapter = serial::DescribeAdapter(details);
    if (!adapter.empty()) front_.Tell("Adapter: " + adapter);
    session_->ConnectResetClick();
  }
  // Cancel can stop an engine that is under way, but before that it leaves just its flag, which is
  // honoured here before the run starts.
  if (TerminationSignals::Requested() || cancelled_) {
    front_.Say("error", "Cancelled before anything was sent to the instrument.");
    Finish({CommandEnding::Kind::CancelledBeforeStart, {}});
    return;
  }
  stage_ = Stage::Running;
  // Undoes the muting of the probes, so that the run's own messages are shown.
  front_.SetMuted(false);
  if (jsonWindow_) jsonWindow_->SetStage({});
  if (plan_.identifyOnly) {
    session_->Identify();
  } else {
    session_->ProgramButtonClick();  // Start
  }
}

// --wait: looks for the device, opens it, and asks whether an instrument
// answers; until one does or the time is over.
void PortRun::Probe() {
  if (cancelled_ || TerminationSignals::Requested()) {
    front_.Say("error", "Cancelled while waiting for the instrument; nothing was sent to it.");
    Finish({CommandEnding::Kind::CancelledBeforeStart, {}});
    return;
  }
  // Gives up when the next look would fall on or after the deadline. With 10 s to wait, a look
  // that fails at 9.2 s is the last one, as 9.2 + 1 is past 10; one that fails at 8.5 s is
  // followed by another.
  const auto again = [this] {
    if (Clock::now() + kLookAgain >= deadline_) {
      front_.Say("error",
                 "No instrument answered on " + port_.portShown + " within " +
                     std::to_string(plan_.waitSeconds) + " s.",
                 lastProbeProblem_);
      Finish({CommandEnding::Kind::WaitRanOut, {}});
      return;
    }
    // With this object as the timer's context, a pending look is dropped if the object is
    // destroyed first.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kLookAgain), this,
                       [this] { Probe(); });
  };
  // A port chosen by serial number has no device name until its adapter is plugged in. A single
  // match is kept in port_, this object's own copy of the plan, so later looks skip the search. It
  // has to come before EnsureSession, which hands port_.ports to the session.
  if (port_.device.empty() && !port_.serialNumber.empty()) {
    const auto found = serial::DevicesWithSerialNumber(port_.serialNumber);
    if (found.size() == 1) {
      port_.device = result_.device = found.front();
      port_.ports = serial::PortMap::NamedDevice(port_.device);
      port_.portShown = port_.label + " (" + port_.device + ")";
    } else {
      lastProbeProblem_ = found.empty() ? "No adapter with that serial number is plugged in."
                                        : "More than one adapter has that serial number.";
    }
  }
  if (port_.device.empty() ||
      serial::InspectNode(port_.device).node == serial::DeviceInspection::Node::Missing) {
    // With no device name yet, the reason found by the serial number search stands.
    if (!port_.device.empty()) lastProbeProblem_ = "The device " + port_.device + " is not there.";
    again();
    return;
  }
  if (!EnsureSession()) return;
  std::string why;
  if (!OpenPort(&why)) {
    lastProbeProblem_ = why;
    again();
    return;
  }
  // Set before Identify, because the error handler and RunEnded go by stage_ to tell a probe from
  // a run.
  stage_ = Stage::Probing;
  front_.SetMuted(true);
  session_->Identify();
}

void PortRun::RunEnded(const upgrade::RunOutcome& outcome) {
  switch (stage_) {
    case Stage::Probing:
      AfterProbe(outcome);
      return;
    case Stage::Running:
      AfterRun(outcome);
      return;
    case Stage::Checking:
      AfterCheck(outcome);
      return;
    // RunEnded comes through a timer, so an ending can arrive after Finish has set the stage to
    // Idle; it is dropped.
    case Stage::Idle:
      return;
  }
}

void PortRun::AfterProbe(const upgrade::RunOutcome& outcome) {
  if (outcome.ending == upgrade::RunEnding::Cancelled) {
    front_.SetMuted(false);
    front_.Say("error", "Cancelled while waiting for the instrument; nothing was sent to it.");
    Finish({CommandEnding::Kind::CancelledBeforeStart, {}});
    return;
  }
  // A port that failed counts as no answer, whatever ending the engine gave. Its own error text is
  // then kept as the reason.
  if (outcome.ending == upgrade::RunEnding::NoConnection || portFailed_) {
    if (!portFailed_) lastProbeProblem_ = "The instrument did not answer.";
    // The next probe opens the port anew, so an adapter that was unplugged meanwhile can be found
    // again.
    ClosePort();
    stage_ = Stage::Idle;
    // The same limit as in Probe: no further look is planned if it would not start before the
    // deadline.
    if (Clock::now() + kLookAgain >= deadline_) {
      front_.SetMuted(false);
      front_.Say("error",
                 "No instrument answered on " + port_.portShown + " within " +
                     std::to_string(plan_.waitSeconds) + " s.",
                 lastProbeProblem_);
      Finish({CommandEnding::Kind::WaitRanOut, {}});
      return;
    }
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kLookAgain), this,
                       [this] { Probe(); });
    return;
  }
  // Something answered: the instrument is there.
  front_.SetMuted(false);
  front_.Tell("Instrument found on " + port_.portShown);
  if (plan_.identifyOnly) {
    // The probe was the identification.
    stage_ = Stage::Running;
    AfterRun(outcome);
    return;
  }
  StartRun();
}

void PortRun::AfterRun(const upgrade::RunOutcome& outcome) {
  const CommandEnding ending{
      portFailed_ ? CommandEnding::Kind::PortFailed : CommandEnding::Kind::Ran, outcome};
  // A check makes sense only after new software went in over a port that still works; any other
  // ending is final.
  if (!plan_.verify || portFailed_ || outcome.ending != upgrade::RunEnding::Programmed) {
    Finish(ending);
    return;
  }
  // The run's ending is parked here while the check goes on; AfterCheck adds the check's result to
  // it.
  result_.ending = ending;
  stage_ = Stage::Checking;
  // deadline_ served the wait until now and is reused for the check.
  deadline_ = Clock::now() + kCheckWithin;
  front_.Tell("Checking that the new software answers (up to " +
              std::to_string(std::chrono::seconds(kCheckWithin).count()) + " s)");
  if (jsonWindow_) jsonWindow_->SetStage("check");
  front_.SetMuted(true);
  session_->Identify();
}

void PortRun::AfterCheck(const upgrade::RunOutcome& outcome) {
  CommandEnding ending = result_.ending;
  switch (outcome.ending) {
    // Identifying finds nothing left to program, which shows that the new software is the one
    // answering.
    case upgrade::RunEnding::NotNeeded:
      ending.check = CommandEnding::Check::Verified;
      break;
    case upgrade::RunEnding::NoConnection:
      // Silence is expected while the instrument restarts, so it is asked again until the
      // deadline, unless the port failed or the user cancelled.
      if (!portFailed_ && !cancelled_ && Clock::now() < deadline_) {
        session_->Identify();  // its own wait for the prompt spaces the probes
        return;
      }
      ending.check = CommandEnding::Check::NoAnswer;
      break;
    case upgrade::RunEnding::Cancelled:
      ending.check = CommandEnding::Check::NoAnswer;
      break;
    default:
      ending.check = CommandEnding::Check::OldSoftware;
      break;
  }
  front_.SetMuted(false);
  if (ending.check == CommandEnding::Check::OldSoftware) {
    front_.Say("error", "The instrument does not report the new software after the upgrade.");
  } else if (ending.check == CommandEnding::Check::NoAnswer) {
    front_.Say("error", "The instrument's new software did not answer after the upgrade.");
  }
  Finish(ending);
}

void PortRun::Cancel() {
  // Set even when no engine is running: between two probes there is nothing to stop, and the next
  // Probe reads the flag and ends the wait.
  cancelled_ = true;
  if (finished_ || !session_) return;
  // On an idle engine this click would start a run instead of cancelling one.
  if (session_->Engine().UpgradeState != upgrade::usIdle) session_->ProgramButtonClick();
}

void PortRun::EndTrace(const std::string& outcome) {
  // A wait that ended before the device appeared never made a session, so there is no trace to
  // end.
  if (!session_) return;
  const std::string failure = session_->EndTrace(outcome);
  if (!failure.empty()) {
    front_.Say("warning", "The trace file " + port_.tracePath + " is incomplete: " + failure);
  }
}

void PortRun::FrameSent(std::size_t bytes) {
  // Counted before the latency is judged, so that a warning does not take the frame just sent for
  // one still to come.
  ++framesSent_;
  if (const auto delayMs = latency_.FrameSent(bytes, Clock::now())) WarnSlowAdapter(*delayMs);
}

void PortRun::WarnSlowAdapter(double delayMs) {
  // What is left: the rest of this phase and every due phase after it, each
  // frame with its reply on the line and the adapter's delay.
  double leftMs = 0;
  double delaysMs = 0;
  bool reached = false;
  // Without a report of the instrument the list is empty, and the estimate comes down to the time
  // already spent.
  const auto due =
      result_.before ? result_.before->due : std::vector<const upgrade::ImageProgramming*>{};
  for (const upgrade::ImageProgramming* image : due) {
    // Images ahead of the one being programmed are behind us in the due order and add nothing to
    // what is left.
    reached = reached || image == programming_;
    if (!reached) continue;
    const auto copy =
        std::find_if(result_.images.begin(), result_.images.end(),
                     [&](const upgrade::ImageCopyReport& c) { return c.image == image; });
    if (copy == result_.images.end()) continue;
    const image::ImageCheck check = image::CheckImage(copy->path, image->layout);
    const long long frames = check.records + check.blocks;
    if (frames <= 0) continue;
    // An image of 1000 frames with 400 sent leaves 600. At 20 ms on the line and 15 ms of delay
    // each, that adds 21 s to the run, 9 s of it delay; after 40 s elapsed the message says 61 s
    // in all. The lower bound of 0 holds if more frames were sent than the file accounts for.
    const long long left = image == programming_ ? std::max(0LL, frames - framesSent_) : frames;
    // The line time is that of an average frame: the image's frame bytes divided by its frames.
    const double lineMs =
        AdapterLatency::LineMs(static_cast<std::size_t>(check.frameBytes / frames));
    leftMs += static_cast<double>(left) * (lineMs + delayMs);
    delaysMs += static_cast<double>(left) * delayMs;
  }
  const double elapsedS = std::chrono::duration<double>(Clock::now() - started_).count();
  const double wholeS = elapsedS + leftMs / 1000.0;
  // Keeps what follows the last slash or backslash: "/dev/ttyUSB1" gives "ttyUSB1". A name with
  // neither, such as "COM3", stays whole, because npos + 1 wraps to 0. Names that do not begin
  // with ttyUSB make the hint below fall back on ttyUSB0 as its example.
  const std::string name = port_.device.substr(port_.device.find_last_of("/\\") + 1);
  const std::string text =
      "The serial adapter holds each reply back about " + FixedDecimals(delayMs, 1) +
      " ms beyond the line's own time (a USB adapter's latency timer, most likely): this run "
      "will take about " +
      FixedDecimals(wholeS, 0) + " s in all, " + FixedDecimals(delaysMs / 1000.0, 0) +
      " s of it waiting for the adapter. To mend it, on Windows: Device Manager, the port's "
      "Properties, Port Settings, Advanced, Latency Timer (msec) 1. On Linux the program asks "
      "the driver for its low-latency mode; a driver that does not take it needs its latency "
      "timer set, as root: echo 1 > /sys/bus/usb-serial/devices/" +
      (name.rfind("ttyUSB", 0) == 0 ? name : std::string("ttyUSB0")) + "/latency_timer";
  result_.estimatedSeconds = wholeS;
  front_.Say("warning", text);
  if (session_) session_->Note("warning", text);
  if (jsonWindow_) {
    jsonWindow_->Warning(text, [&](JsonWriter& json) {
      json.Key("kind").String("slow-adapter");
      json.Key("delay_ms").Number(delayMs, 1);
      json.Key("estimated_seconds").Number(wholeS, 1);
    });
  }
}

void PortRun::ClosePort() {
  if (session_) session_->Port().SetOpen(false);
}

void PortRun::Finish(CommandEnding ending) {
  // Several paths can lead here for one port; the first ending stands and onFinished is not called
  // again.
  if (finished_) return;
  finished_ = true;
  stage_ = Stage::Idle;
  ClosePort();
  result_.ending = ending;
  result_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  if (outputs_.board) outputs_.board->SetOutcome(front_.BoardRow(), OutcomeText(ending));
  // Comes last, so that the owner finds the port closed and Result() complete.
  if (onFinished) onFinished();
}

}  // namespace kv::app
