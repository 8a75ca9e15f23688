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
// answers out at the times the line and the options allow. One poll loop; whatever a read
// returns is taken in one go and every reply part goes out in one write, so that an unpaced
// instrument answers as fast as the pseudo-terminal allows.
class LinkLoop {
 public:
  using Clock = std::chrono::steady_clock;

  LinkLoop(const SimOptions& options, PseudoTerminal& terminal, InstrumentDialogue& dialogue,
           SessionRecord& record);

  // Returns when `stopFd` becomes readable or the link has been closed.
  void Run(int stopFd);

 private:
  struct TimedByte {
    std::uint8_t value;
    Clock::time_point arrival;
  };
  struct OutChunk {
    Clock::time_point due;
    std::string bytes;
    std::string reply;  // the whole reply part, recorded when its first chunk goes out
    bool startsFragment = false;
    bool completesReset = false;
    bool chatter = false;
  };

  void ScheduleChatter(Clock::time_point start);
  void ConfirmChatterSent(Clock::time_point now);
  bool ReadInput(Clock::time_point now);
  void FeedInput(Clock::time_point now);
  void ResolveQuietReset(Clock::time_point now);
  void ResolveReceiveTimeout(Clock::time_point now);
  std::optional<Clock::time_point> ReceiveDeadline() const;
  void NoteWhetherAwaitingCommand();
  void Carry(const Response& response, Clock::time_point base);
  void Schedule(const ReplyPart& part, Clock::time_point& ready);
  void WriteDue(Clock::time_point now);
  bool Flush();
  void ConfirmResetRead(Clock::time_point now);
  std::optional<Clock::time_point> QuietDeadline() const;
  std::optional<Clock::time_point> NextWakeUp() const;
  bool Answering() const { return !output_.empty() || !unwritten_.empty(); }

  const SimOptions& options_;
  PseudoTerminal& terminal_;
  InstrumentDialogue& dialogue_;
  SessionRecord& record_;
  LinePacer pacer_;

  std::deque<TimedByte> input_;  // read, not yet taken by the dialogue
  std::deque<OutChunk> output_;  // scheduled, not yet written
  std::string unwritten_;        // taken from output_, refused by a full pseudo-terminal
  bool awaitingCommand_ = true;  // as last told to the record
  Clock::time_point deafUntil_{};
  Clock::time_point lastTaken_{};
  Clock::time_point lastAnswered_{};
  bool wasAnswering_ = false;
  std::optional<Clock::time_point> resetWrittenAt_;
  bool chatterWritten_ = false;  // taken from output_; confirmed once unwritten_ is empty too
  bool silent_ = false;
  bool closed_ = false;
};

}  // namespace kvsim
