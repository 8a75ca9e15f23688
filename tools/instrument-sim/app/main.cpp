// kv7143-sim: a simulated KV/7143 on a pseudo-terminal, for scripts and people.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "command_line.h"
#include "kvsim/instrument.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitTimedOut = 3;
constexpr int kExitFailure = 1;
// 20 ms, given as seconds and nanoseconds; it bounds how late a closed link, a reset or the
// timeout is noticed.
constexpr timespec kWatchInterval{0, 20'000'000};

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
  // A failed open or write leaves the stream in a failed state, so this single check covers
  // opening, writing and flushing.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// Writes only what was asked for. An exception from one output skips those after it.
void WriteOutputs(const kvsim::Instrument& sim, const kvsim::CommandLine& commandLine) {
  if (!commandLine.appOut.empty()) {
    sim.Memory(kvsim::Phase::kApplication).WriteBinary(commandLine.appOut);
  }
  if (!commandLine.dataOut.empty())
    sim.Memory(kvsim::Phase::kData).WriteBinary(commandLine.dataOut);
  if (!commandLine.transcriptOut.empty()) {
    WriteText(commandLine.transcriptOut, kvsim::FormatTranscript(sim.Transcript()));
  }
  if (commandLine.summary) std::cout << kvsim::FormatSummary(sim.Summary()) << std::flush;
}

// Waits for a signal or for the end the command line asks for; true when the timeout ended it.
bool WaitForTheEnd(const kvsim::Instrument& sim, const kvsim::CommandLine& commandLine,
                   const sigset_t& signals) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // Doubles as the loop's sleep: it returns the signal's number, or -1 once the interval passes
    // without one.
    if (sigtimedwait(&signals, nullptr, &kWatchInterval) > 0) return false;
    const kvsim::SessionSummary summary = sim.Summary();
    // Tested before the timeout, so a session that has finished by the deadline still counts as a
    // normal end.
    if (summary.linkClosed || (commandLine.exitAfterReset && summary.resetAnswered)) return false;
    if (commandLine.timeout && std::chrono::steady_clock::now() - started >= *commandLine.timeout) {
      return true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kvsim::CommandLine commandLine;
  try {
    commandLine = kvsim::ParseCommandLine(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  } catch (const std::invalid_argument& error) {
    std::cerr << "kv7143-sim: " << error.what() << " (see --help)\n";
    return kExitUsage;
  }
  if (commandLine.help) {
    std::cout << kvsim::UsageText();
    return 0;
  }

  // Blocked before the instrument's thread exists, so that only sigtimedwait below sees them.
  sigset_t signals;
  // Left unblocked, either signal would by default kill the process before its outputs are
  // written.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    kvsim::Instrument sim(commandLine.sim);
    sim.Start();
    // std::endl flushes, so a script reading through a pipe gets the path while the simulator is
    // still running.
    std::cout << "PTY " << sim.SlavePath() << std::endl;
    const bool timedOut = WaitForTheEnd(sim, commandLine, signals);
    // Stopping first means the outputs describe a finished session.
    sim.Stop();
    WriteOutputs(sim, commandLine);
    // Outputs are written after a timeout too; if writing them throws, the status is kExitFailure
    // instead.
    return timedOut ? kExitTimedOut : 0;
  } catch (const std::exception& error) {
    std::cerr << "kv7143-sim: " << error.what() << "\n";
    return kExitFailure;
  }
}
