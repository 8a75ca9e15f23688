#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>

#include "instrument_dialogue.h"
#include "kvsim/sim_options.h"
#include "line_pacer.h"
#include "pseudo_terminal.h"
#include "response.h"
#include "session_record.h"

namespace kvsim {

// The instrument's thread: reads what the product sends, hands it to the dialogue, and writes the
// answers out at the times the line and the options allow. One poll loop that wakes only when
// something happens or falls due: bytes written by the product, a reply part (or fragment) whose
// last byte has left the line (and the adapter's delay has passed), a quiet time that has run
// out, the end of a restart. Bytes read are handed to the
// dialogue at once, each stamped with the time it finishes arriving on the line, so that a paced
// record costs two wake-ups (its frame read, its reply written) however many bytes it has, and
// every reply goes out in one write.
class LinkLoop {
 public:
  using Clock = std::chrono::steady_clock;

  LinkLoop(const SimOptions& options, PseudoTerminal& terminal, InstrumentDialogue& dialogue,
           SessionRecord& record);

  // Returns when `stopFd` becomes readable or the link has been closed.
  void Run(int stopFd);

 private:
  struct OutChunk {
    Clock::time_point
        due{};  // when it reaches the product: its last byte has left the line + delay
    std::string bytes{};
    std::string reply{};  // the whole reply part, recorded when its first chunk goes out
    bool startsFragment = false;
    bool completesReset = false;
    bool chatter = false;
    bool restartLine = false;  // sent while restarting into the loader
  };

  // Queues `chunk` to reach the product the reply delay after `departure`, when its last byte
  // leaves the instrument's line.
  void Enqueue(Clock::time_point departure, OutChunk chunk);
  void ScheduleChatter(Clock::time_point start);
  void ConfirmChatterSent(Clock::time_point now);
  void BeginRestartChatter(Clock::time_point start);
  // Queues the lines sent while restarting that are due by `now`.
  void ScheduleRestartLines(Clock::time_point now);
  bool ReadInput(Clock::time_point now);
  // Hands one byte to the dialogue; false when the byte was lost to the instrument's restart.
  bool Take(std::uint8_t byte, Clock::time_point arrival);
  // Carries out what the line's quiet has decided by `now`. Called only when a wait has ended
  // with nothing to read: bytes found waiting when the loop wakes late for a deadline may have
  // come before it, and are taken as having done so.
  void ResolveQuiet(Clock::time_point now);
  std::optional<Clock::time_point> ResetQuietDeadline() const;
  std::optional<Clock::time_point> TransferQuietDeadline() const;
  void NoteWhetherAwaitingCommand();
  void Carry(const Response& response, Clock::time_point base);
  void BeginRestart(const Response& response, Clock::time_point from);
  // Tells the dialogue once the restart after the reset is over by `now`.
  void NoteApplicationUp(Clock::time_point now);
  void Schedule(const ReplyPart& part, Clock::time_point& ready);
  void WriteDue(Clock::time_point now);
  bool Flush();
  void CloseIfDue(Clock::time_point now);
  void ConfirmResetRead(Clock::time_point now);
  std::optional<Clock::time_point> NextWakeUp() const;
  bool Answering() const { return !output_.empty() || !unwritten_.empty(); }
  bool Listening() const { return !silent_ && !closeDue_ && !closed_; }

  const SimOptions& options_;
  PseudoTerminal& terminal_;
  InstrumentDialogue& dialogue_;
  SessionRecord& record_;
  LinePacer pacer_;

  std::deque<OutChunk> output_;  // scheduled, not yet written
  std::string unwritten_;        // taken from output_, refused by a full pseudo-terminal
  bool awaitingCommand_ = true;  // as last told to the record
  Clock::time_point deafUntil_{};
  Clock::time_point lastTaken_{};      // arrival of the last byte the dialogue took
  Clock::time_point lastOutputDue_{};  // when the last byte scheduled leaves the line
  Response::Restart restart_ = Response::Restart::kNone;  // the latest, over or not
  std::optional<Clock::time_point> applicationUpAt_;      // the restart after the reset ends
  std::optional<Clock::time_point> resetWrittenAt_;
  std::optional<Clock::time_point> closeDue_;  // the device vanishes at this event
  bool chatterWritten_ = false;  // taken from output_; confirmed once unwritten_ is empty too
  // While restarting into the loader: when the next line is due, and when they end (none: never).
  std::optional<Clock::time_point> restartLineDue_;
  std::optional<Clock::time_point> restartEnd_;
  int restartLinesQueued_ = 0;
  bool silent_ = false;
  bool closed_ = false;
};

}  // namespace kvsim
