#include "run_upgrade.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "console_front.h"
#include "console_writer.h"
#include "native_paths.h"
#include "parent_console.h"
#include "port_reasons.h"
#include "port_survey.h"
#include "product_texts.h"
#include "run_ending.h"
#include "run_plan.h"
#include "run_report.h"
#include "termination_signals.h"
#include "upgrade_session.h"

namespace kv::app {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(Clock::duration elapsed) {
  char digits[32];
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const auto end =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end) + " s";
}

// One run of the plan on `front`: the session, its trace, the port, the
// dialogue to its end.
class PlannedRunner {
 public:
  PlannedRunner(const RunPlan& plan, ConsoleFront& front, TerminationSignals& termination)
      : plan_(plan),
        front_(front),
        termination_(termination),
        session_(plan.ports, plan.imageDirectory, front, &owner_) {
    // A run copies the image files before it sends anything; Ctrl+C while
    // it copies a large one ends it there.
    session_.Engine().SetCancelRequested([] { return TerminationSignals::Requested(); });
  }

  // Opens the trace; empty when it is open (or none is asked for),
  // otherwise why it cannot be.
  std::string StartTrace() {
    if (plan_.tracePath.empty()) return {};
    const std::string problem =
        session_.TraceTo(plan_.tracePath, plan_.untouchable, plan_.arguments);
    if (!problem.empty()) return problem;
    std::error_code error;
    const std::string resolved =
        PathText(std::filesystem::canonical(NativePath(plan_.device), error));
    session_.TraceHeader(
        "port",
        plan_.portShown + (error || resolved == plan_.device ? std::string() : " -> " + resolved));
    return {};
  }

  CommandEnding Run() {
    serial::ComPort& serialPort = session_.Port();
    serialPort.SetComNumber(static_cast<uint16_t>(plan_.portNumber));
    try {
      serialPort.SetOpen(true);
    } catch (const std::exception& error) {
      const std::string why = serial::WhyUnusable(serialPort.OpenFailureReport(error));
      session_.Note("error", std::string(kPortNotAvailableMessage) + " " + why);
      front_.Say("error", kPortNotAvailableMessage, why);
      return {CommandEnding::Kind::PortNotOpened, {}};
    }
    session_.Note("event", plan_.portShown + " open");
    front_.Tell("Opened " + plan_.portShown);
    const std::string adapter = serial::DescribeAdapter(serial::DetailsOf(plan_.device));
    if (!adapter.empty()) front_.Tell("Adapter: " + adapter);

    QEventLoop loop;
    bool portFailed = false;
    bool running = false;
    upgrade::RunOutcome outcome;
    front_.onRunEnded = [&](const upgrade::RunOutcome& ended) {
      outcome = ended;
      running = false;
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    // An error the engine does not handle (the port failing under it) ends
    // the run as a Cancel would, and counts as a lost connection.
    session_.onHandlerError = [&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        front_.Say("error", e.what());
      } catch (...) {
        front_.Say("error", "Unknown error");
      }
      portFailed = true;
      if (running) session_.ProgramButtonClick();
    };
    QObject::connect(&termination_, &TerminationSignals::requested, &loop, [&] {
      if (running) session_.ProgramButtonClick();
    });

    session_.ConnectResetClick();
    if (TerminationSignals::Requested()) {
      serialPort.SetOpen(false);
      front_.Say("error", "Cancelled before anything was sent to the instrument.");
      return {CommandEnding::Kind::CancelledBeforeStart, {}};
    }
    running = true;
    if (plan_.identifyOnly) {
      session_.Identify();
    } else {
      session_.ProgramButtonClick();  // Start
    }
    if (running) loop.exec();
    serialPort.SetOpen(false);
    return {portFailed ? CommandEnding::Kind::PortFailed : CommandEnding::Kind::Ran, outcome};
  }

  // The trace's last line; a trace that could not be written whole is said.
  void EndTrace(const std::string& outcome) {
    const std::string failure = session_.EndTrace(outcome);
    if (!failure.empty()) {
      front_.Say("warning", "The trace file " + plan_.tracePath + " is incomplete: " + failure);
    }
  }

 private:
  const RunPlan& plan_;
  ConsoleFront& front_;
  TerminationSignals& termination_;
  QObject owner_;
  UpgradeSession session_;
};

}  // namespace

int RunUpgrade(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  const Clock::time_point started = Clock::now();
  // Ctrl+C and SIGTERM cancel from the first moment on: before a run has
  // begun they end the command with nothing sent.
  TerminationSignals termination;
  ConsoleWriter console(stdout, stderr);
  ConsoleFront front(console, stdout, stderr, IsTerminal(stdout), options.quiet);
  const auto finish = [&](int code) {
    console.Finish();
    return code;
  };

  const PlannedRun planned = PlanRun(options, arguments);
  if (!planned.plan) {
    front.Say("error", planned.refusal);
    return finish(kExitUsage);
  }
  PlannedRunner runner(*planned.plan, front, termination);
  if (const std::string problem = runner.StartTrace(); !problem.empty()) {
    front.Say("error", "Cannot write the trace file " + planned.plan->tracePath + ": " + problem);
    return finish(kExitUsage);
  }

  const CommandEnding ending = runner.Run();
  const int exitCode = ExitCodeOf(ending);
  const std::string outcome = OutcomeText(ending);
  if (ending.kind == CommandEnding::Kind::PortNotOpened ||
      ending.kind == CommandEnding::Kind::CancelledBeforeStart) {
    runner.EndTrace(outcome + ", exit code " + std::to_string(exitCode));
    return finish(exitCode);
  }
  const std::string left = LeftAs(ending);
  if (!left.empty()) front.Say("note", left);
  front.Tell("Outcome: " + outcome + " (exit code " + std::to_string(exitCode) + ") after " +
             Seconds(Clock::now() - started));
  runner.EndTrace(outcome + ", exit code " + std::to_string(exitCode) +
                  (left.empty() ? std::string() : ". " + left));
  return finish(exitCode);
}

}  // namespace kv::app
