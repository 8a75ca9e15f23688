/*
 * Runs the planned ports side by side on one event loop and turns their endings into console text,
 * JSON lines, record lines and a single exit code. RunUpgrade plans first and stops at a refusal;
 * otherwise it builds one PortRun per port, begins them and waits until the last has called
 * onFinished. Only then does it read the results, in the order of the plan, so that runs and codes
 * share their index. The runs, the board and the JSON lines all print through one ConsoleWriter,
 * which is finished last.
 */
#include "run_upgrade.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_record.h"
#include "console_front.h"
#include "console_writer.h"
#include "decimal_text.h"
#include "json_run_events.h"
#include "line_append.h"
#include "parent_console.h"
#include "plain_numbers.h"
#include "port_board.h"
#include "port_run.h"
#include "run_plan.h"
#include "run_report.h"
#include "terminal_control.h"
#include "termination_signals.h"

namespace kv::app {
namespace {

using Clock = std::chrono::steady_clock;

// How often the board of several ports is looked at.
constexpr auto kBoardEvery = std::chrono::milliseconds(250);

std::string Seconds(double seconds) { return FixedDecimals(seconds, 1) + " s"; }

std::string Described(const std::optional<upgrade::InstrumentReport>& report) {
  if (!report) return "-";
  if (report->inLoader) return "in its loader";
  return upgrade::VersionText(report->appVersion) + ", set " + std::to_string(report->chemSet);
}

// What the instrument holds after the run, as far as it is known.
std::string After(const PortResult& result) {
  // A report read after the run wins. Without one, an ending that left the instrument "untouched"
  // means that the report from before still holds; for other endings the state word itself is
  // shown.
  if (result.after) return Described(result.after);
  const std::string state = InstrumentState(result.ending);
  if (state == "untouched") return Described(result.before);
  return state;
}

// Widths count bytes. Longer text is returned whole, never cut.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The table of several instruments: port, before, after, outcome, time.
std::string SummaryTable(const std::vector<std::unique_ptr<PortRun>>& runs,
                         const std::vector<int>& codes) {
  // The headings are an ordinary first row, so they count towards the column widths and
  // rows.front() exists even without runs.
  std::vector<std::vector<std::string>> rows = {
      {"Port", "Before", "After", "Outcome", "Exit", "Time"}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const PortResult& result = runs[i]->Result();
    // Needs one code per run, in the order of runs.
    rows.push_back({runs[i]->Port().label, Described(result.before), After(result),
                    OutcomeText(result.ending), std::to_string(codes[i]), Seconds(result.seconds)});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Two spaces part the columns: with a widest label of 4 bytes, the port column takes 6. The
      // last column stays unpadded, so lines do not end in blanks.
      line += c + 1 == row.size() ? row[c] : Padded(row[c], widths[c] + 2);
    }
    table += line + "\n";
  }
  return table;
}

void OutcomeEvent(JsonLines& json, const PortRun& run, int code) {
  const PortResult& result = run.Result();
  json.Write("outcome", run.Port().label, [&](JsonWriter& line) {
    line.Key("exit_code").Number(code);
    line.Key("instrument").String(InstrumentState(result.ending));
    line.Key("outcome").String(OutcomeText(result.ending));
    line.ExactText("device", result.device);
    line.Key("seconds").Number(result.seconds, 1);
    // The "note" key is left out when there is nothing to say, so a reader must not count on it.
    const std::string left = LeftAs(result.ending);
    if (!left.empty()) line.Key("note").String(left);
  });
}

// A refused command line, for a script that asked for JSON.
void UsageErrorOutcome(JsonLines& json, const std::string& error) {
  // No port belongs to a refused command line, hence the empty label. The keys exit_code,
  // instrument and outcome match those of OutcomeEvent, so a script can read both alike.
  json.Write("outcome", {}, [&](JsonWriter& line) {
    line.Key("exit_code").Number(static_cast<int>(kExitUsage));
    line.Key("instrument").String("untouched");
    line.Key("outcome").String("usage error");
    line.Key("error").String(error);
  });
}

}  // namespace

void PrintJsonUsageError(const std::string& error) {
  ConsoleWriter console(stdout, stderr);
  JsonLines json(console, stdout);
  UsageErrorOutcome(json, error);
  console.Finish();
}

int RunUpgrade(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  // Ctrl+C and SIGTERM cancel from the first moment on: before a run has
  // begun they end the command with nothing sent.
  TerminationSignals termination;
  ConsoleWriter console(stdout, stderr);
  std::unique_ptr<JsonLines> json;
  if (options.json) json = std::make_unique<JsonLines>(console, stdout);
  // With JSON on stdout, the story goes to stderr.
  std::FILE* const story = options.json ? stderr : stdout;
  const bool terminal = IsTerminal(story);
  // Both ways out of RunUpgrade pass through here, so the console is finished before the code is
  // returned.
  const auto finish = [&](int code) {
    console.Finish();
    return code;
  };

  const PlannedRun planned = PlanRun(options, arguments);
  if (!planned.plan) {
    // No PortRun exists yet to speak for itself, so a front made for this one message tells the
    // refusal.
    ConsoleFront(console, story, stderr, false, options.quiet).Say("error", planned.refusal);
    if (json) UsageErrorOutcome(*json, planned.refusal);
    return finish(kExitUsage);
  }
  const RunPlan& plan = *planned.plan;
  const bool several = plan.ports.size() > 1;
  std::unique_ptr<PortBoard> board;
  // TerminalMovesCursor comes last because on Windows it may change the console's mode, which is
  // done only when a board is really wanted.
  if (several && terminal && !plan.quiet && TerminalMovesCursor(story)) {
    board = std::make_unique<PortBoard>(console, story);
  }

  std::vector<std::unique_ptr<PortRun>> runs;
  QEventLoop loop;
  std::size_t running = plan.ports.size();
  for (const PortPlan& port : plan.ports) {
    const int row = board ? board->AddRow(port.label) : 0;
    // Held by pointer, so a PortRun keeps its address while the vector grows.
    runs.push_back(std::make_unique<PortRun>(
        plan, port, RunOutputs{console, story, stderr, terminal, board.get(), json.get()}, row));
    runs.back()->onFinished = [&] {
      // Counts on one call per run. With three ports the count goes 3, 2, 1, 0 and only the third
      // call posts the quit. Being queued, it takes effect after the finishing run's callback has
      // returned.
      if (--running == 0) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
  }
  // Connected before the first Begin, so a request during the runs reaches all of them, including
  // those already finished.
  QObject::connect(&termination, &TerminationSignals::requested, &loop, [&] {
    for (auto& run : runs) run->Cancel();
  });
  QTimer boardTimer;
  if (board) {
    QObject::connect(&boardTimer, &QTimer::timeout, &loop, [&] { board->Refresh(); });
    boardTimer.start(kBoardEvery);
  }
  // Begins only once all runs exist and have their callback. The count already covers them all, so
  // a run that ends within Begin cannot bring it to 0 while others are still to begin.
  for (auto& run : runs) run->Begin();
  // If all of them ended within Begin, there is nothing left to wait for.
  if (running > 0) loop.exec();
  boardTimer.stop();
  // Closed before the lines below are printed, so they do not mix with a board redrawn in place.
  if (board) board->Close();

  std::vector<int> codes;
  for (auto& run : runs) {
    const PortResult& result = run->Result();
    const int code = ExitCodeOf(result.ending);
    codes.push_back(code);
    const std::string outcome = OutcomeText(result.ending);
    const std::string left = LeftAs(result.ending);
    // These four endings get no "Outcome:" line and no note on the console. Their trace, JSON
    // event and record are still written.
    const bool started = result.ending.kind != CommandEnding::Kind::PortNotOpened &&
                         result.ending.kind != CommandEnding::Kind::CancelledBeforeStart &&
                         result.ending.kind != CommandEnding::Kind::TraceRefused &&
                         result.ending.kind != CommandEnding::Kind::WaitRanOut;
    if (started) {
      if (!left.empty()) run->Front().Say("note", left);
      run->Front().Tell("Outcome: " + outcome + " (exit code " + std::to_string(code) + ") after " +
                        Seconds(result.seconds));
    }
    run->EndTrace(outcome + ", exit code " + std::to_string(code) +
                  (left.empty() || !started ? std::string() : ". " + left));
    if (json) OutcomeEvent(*json, *run, code);
    if (!plan.logPath.empty()) {
      // A record that cannot be added only causes a warning; the run's exit code is already
      // settled and stays as it is.
      const std::string problem = AppendLine(plan.logPath, BenchRecordLine(plan, *run, code));
      if (!problem.empty()) {
        run->Front().Say("warning", "The record of this run could not be added to " + plan.logPath +
                                        ": " + problem);
        if (run->Json())
          run->Json()->Warning("record not added to " + plan.logPath + ": " + problem);
      }
    }
  }
  const int code = CombinedExitCode(codes);
  if (several && !plan.quiet) {
    std::string summary(1, '\n');
    summary += SummaryTable(runs, codes);
    summary += "Exit code " + std::to_string(code) + "\n";
    console.Write(story, summary, ConsoleWriter::Kind::Lasting);
  }
  // The runs were given references to the console, so they go before finish ends its output.
  runs.clear();
  return finish(code);
}

}  // namespace kv::app
