#pragma once
// One instrument of a --run or --identify: its own session, port, engine and
// trace, driven by events so that several run side by side in one event
// loop, none waiting for another. Optionally it first waits for the
// instrument to be plugged in and answer (--wait), and after a programmed
// run checks that the new software answers (--verify).
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter_latency.h"
#include "console_front.h"
#include "json_run_events.h"
#include "run_plan.h"
#include "run_report.h"
#include "upgrade_session.h"

namespace kv::app {

// Where the runs write.
struct RunOutputs {
  ConsoleWriter& console;
  std::FILE* out;  // the human story (stderr when stdout carries JSON)
  std::FILE* err;
  bool terminal = false;
  PortBoard* board = nullptr;  // several ports on a terminal
  JsonLines* json = nullptr;   // --json
};

struct PortResult {
  CommandEnding ending;
  std::optional<upgrade::InstrumentReport> before;
  std::optional<upgrade::InstrumentReport> after;  // --verify: what answered after the reset
  std::vector<upgrade::ImageCopyReport> images;
  std::string device;
  std::string adapterSerial;
  double seconds = 0;
  // A slow adapter was found: how long the run was then expected to take.
  std::optional<double> estimatedSeconds;
};

class PortRun : public QObject {
 public:
  PortRun(const RunPlan& plan, const PortPlan& port, RunOutputs outputs, int boardRow);
  ~PortRun() override;

  // Called once, when this port's work is over.
  std::function<void()> onFinished;

  void Begin();
  // Ctrl+C or SIGTERM: the run in progress is cancelled as the window's
  // Cancel does; a wait ends.
  void Cancel();

  // The trace's last line; a trace that could not be written whole is said.
  void EndTrace(const std::string& outcome);

  bool Finished() const { return finished_; }
  const PortResult& Result() const { return result_; }
  const PortPlan& Port() const { return port_; }
  ConsoleFront& Front() { return front_; }
  JsonEventsWindow* Json() { return jsonWindow_.get(); }

 private:
  enum class Stage { Idle, Probing, Running, Checking };

  bool EnsureSession();
  bool OpenPort(std::string* why);
  void StartRun();
  void Probe();
  void RunEnded(const upgrade::RunOutcome& outcome);
  void AfterProbe(const upgrade::RunOutcome& outcome);
  void AfterRun(const upgrade::RunOutcome& outcome);
  void AfterCheck(const upgrade::RunOutcome& outcome);
  void Finish(CommandEnding ending);
  void ClosePort();
  void FrameSent(std::size_t bytes);
  // The adapter adds `delayMs` to every record: said once, with what it
  // costs and how to mend it.
  void WarnSlowAdapter(double delayMs);

  const RunPlan& plan_;
  PortPlan port_;
  RunOutputs outputs_;
  ConsoleFront front_;
  std::unique_ptr<JsonEventsWindow> jsonWindow_;
  QObject owner_;
  std::unique_ptr<UpgradeSession> session_;
  PortResult result_;
  Stage stage_ = Stage::Idle;
  bool portFailed_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  std::string lastProbeProblem_;
  AdapterLatency latency_;
  const upgrade::ImageProgramming* programming_ = nullptr;  // the phase under way, if any
  long long framesSent_ = 0;                                // in that phase
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace kv::app
