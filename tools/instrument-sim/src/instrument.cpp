/*
 * Runs the simulated instrument on a thread of its own and gives other threads a view of what
 * happened. Starting opens the terminal, builds the dialogue and the loop around it, and launches
 * the thread; stopping wakes that thread through a pipe and joins it. The session record is built
 * with the object and not with the run, so it can still be queried after the stop.
 */
#include "kvsim/instrument.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "instrument_dialogue.h"
#include "link_loop.h"
#include "pseudo_terminal.h"
#include "session_record.h"

namespace kvsim {

// What exists only while the instrument runs. Members are built in order and torn down in
// reverse: the thread is joined before anything it uses goes away.
struct Instrument::Running {
  Running(const SimOptions& options, SessionRecord& record)
      : dialogue(options, record), loop(options, terminal, dialogue, record) {
    // The thread starts only after the pipe exists, so a throw here leaves nothing to join.
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    thread = std::thread([this] { loop.Run(stopPipe[0]); });
  }

  ~Running() {
    const char stop = 0;
    // A write interrupted by a signal is repeated: without the stop byte, the join below could
    // wait forever.
    while (::write(stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread.join();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
  }

  PseudoTerminal terminal;
  InstrumentDialogue dialogue;
  LinkLoop loop;
  int stopPipe[2] = {-1, -1};
  std::thread thread;
};

Instrument::Instrument(SimOptions options)
    : options_(std::move(options)),
      record_(std::make_unique<SessionRecord>(std::chrono::steady_clock::now())) {}

Instrument::~Instrument() { Stop(); }

void Instrument::Start() {
  // Stopping does not clear started_, so an object runs at most once.
  if (started_) throw std::logic_error("the instrument has been started already");
  started_ = true;
  running_ = std::make_unique<Running>(options_, *record_);
  slavePath_ = running_->terminal.SlavePath();
}

void Instrument::Stop() { running_.reset(); }

std::vector<TranscriptEntry> Instrument::Transcript() const { return record_->Transcript(); }

SessionSummary Instrument::Summary() const { return record_->Summary(); }

MemoryImage Instrument::Memory(Phase phase) const { return record_->Memory(phase); }

bool Instrument::WaitFor(const std::function<bool(const SessionSummary&)>& condition,
                         std::chrono::milliseconds timeout) const {
  return record_->WaitFor(condition, timeout);
}

bool Instrument::WaitForReset(std::chrono::milliseconds timeout) const {
  return WaitFor([](const SessionSummary& summary) { return summary.resetAnswered; }, timeout);
}

}  // namespace kvsim
