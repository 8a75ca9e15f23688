/*
 * Connects the dialogue to the pseudo-terminal and gives it time: when bytes arrive, when replies
 * leave, and when the line counts as quiet. A single loop does all that is due, then sleeps until
 * input, the stop signal or the next deadline. Each received byte gets an arrival time and goes to
 * the dialogue, whose response is cut into chunks with due times and queued in order. Chunks pass
 * from output_ to unwritten_ when due, and from there to the terminal as fast as it accepts them.
 * lastOutputDue_ keeps later output behind earlier output.
 */
#include "link_loop.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "kvsim/byte_text.h"

namespace kvsim {

namespace {

// Bytes written to the pseudo-terminal reach the slave's queue a little later; the reset counts
// as answered only when the queue has been seen empty after this long.
constexpr std::chrono::milliseconds kDeliveryTime{2};
constexpr std::chrono::milliseconds kReadCheckInterval{1};
constexpr std::size_t kReadSize = 4096;

// A deadline already past becomes zero, which makes ppoll return at once; it rejects a negative
// timeout. 1.5 s becomes 1 s and 500,000,000 ns.
timespec ToTimespec(LinkLoop::Clock::duration duration) {
  const auto nanos = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
  return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                  static_cast<long>(nanos % 1'000'000'000)};
}

// strerror may share one buffer between threads.
std::string ErrorText() { return std::generic_category().message(errno); }

}  // namespace

LinkLoop::LinkLoop(const SimOptions& options, PseudoTerminal& terminal,
                   InstrumentDialogue& dialogue, SessionRecord& record)
    : options_(options),
      terminal_(terminal),
      dialogue_(dialogue),
      record_(record),
      pacer_(options.baud) {}

void LinkLoop::Run(int stopFd) {
  // A paced reply is due at a given microsecond; the default 50 us of timer slack on each wake-up
  // would add up over a transfer.
  if (pacer_.Paced()) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  ScheduleChatter(Clock::now());
  while (!closed_) {
    const Clock::time_point now = Clock::now();
    NoteApplicationUp(now);
    ScheduleRestartLines(now);
    WriteDue(now);
    CloseIfDue(now);
    ConfirmResetRead(now);
    NoteWhetherAwaitingCommand();
    if (closed_) break;

    pollfd fds[2] = {{terminal_.MasterFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Write readiness is asked for only while bytes are left over. An idle line is nearly always
    // writable, so asking all the time would keep the loop spinning.
    if (!unwritten_.empty()) fds[0].events |= POLLOUT;
    const std::optional<Clock::time_point> wakeUp = NextWakeUp();
    timespec timeout{};
    if (wakeUp) timeout = ToTimespec(*wakeUp - Clock::now());
    // An interrupted wait leaves revents at zero and is handled like a timeout; other errors end
    // the loop.
    if (ppoll(fds, 2, wakeUp ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      record_.Add(EntryKind::kInfo, Clock::now(), std::string("poll failed: ") + ErrorText());
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!ReadInput(Clock::now())) return;
    } else {
      // Quiet is judged only when no input is waiting. Bytes that came in while the loop was late
      // are read first and can still prevent a reset or the end of a transfer.
      ResolveQuiet(Clock::now());
    }
  }
}

void LinkLoop::Enqueue(Clock::time_point departure, OutChunk chunk) {
  // The reply delay shifts the due time but not lastOutputDue_, so it acts as a constant latency
  // and does not add up. With a delay of 5 ms, departures at 1 and 2 ms are due at 6 and 7 ms.
  chunk.due = departure + options_.replyDelay;
  output_.push_back(std::move(chunk));
  lastOutputDue_ = std::max(lastOutputDue_, departure);
}

void LinkLoop::ScheduleChatter(Clock::time_point start) {
  const IdleChatter& chatter = options_.idleChatter;
  if (chatter.bytes <= 0) return;
  // The fixed seed gives the same chatter bytes in each run.
  std::minstd_rand source(7143);
  std::uniform_int_distribution<int> byteValue(0, 255);
  std::string bytes;
  for (int i = 0; i < chatter.bytes; ++i) bytes += static_cast<char>(byteValue(source));
  Enqueue(start + chatter.after, {.bytes = std::move(bytes), .chatter = true});
}

void LinkLoop::BeginRestartChatter(Clock::time_point start) {
  const RestartChatter& chatter = options_.restartChatter;
  // An interval of zero turns the lines off; ScheduleRestartLines would otherwise never get past
  // the current time.
  if (chatter.every.count() <= 0) return;
  const auto ms = [](std::chrono::microseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) +
           " ms";
  };
  restartLinesQueued_ = 0;
  // Sending lines can lengthen the deaf time of the restart but never shortens it. Without an end,
  // the instrument stays deaf for good.
  if (chatter.lasting.count() > 0) {
    restartEnd_ = start + chatter.lasting;
    deafUntil_ = std::max(deafUntil_, *restartEnd_);
  } else {
    restartEnd_.reset();
    deafUntil_ = Clock::time_point::max();
  }
  record_.Add(EntryKind::kFault, start,
              "sending " + QuoteBytes(chatter.line) + " every " + ms(chatter.every) +
                  " while restarting, " +
                  (restartEnd_ ? "for " + ms(chatter.lasting) : std::string("without end")));
  // Every 300 ms for 1000 ms gives lines at 300, 600 and 900 ms. An interval longer than the whole
  // period gives none.
  if (!restartEnd_ || chatter.every <= chatter.lasting) restartLineDue_ = start + chatter.every;
}

void LinkLoop::ScheduleRestartLines(Clock::time_point now) {
  const RestartChatter& chatter = options_.restartChatter;
  // Each due time is worked out from the one before and not from now, so a late wake-up queues all
  // the lines it missed and the rhythm does not drift.
  while (restartLineDue_ && *restartLineDue_ <= now) {
    const Clock::time_point start = std::max(*restartLineDue_, lastOutputDue_);
    const Clock::time_point due =
        pacer_.Paced() ? pacer_.Departure(start, chatter.line.size()) : start;
    Enqueue(due, {.bytes = chatter.line, .restartLine = true});
    ++restartLinesQueued_;
    *restartLineDue_ += chatter.every;
    if (restartEnd_ && *restartLineDue_ > *restartEnd_) {
      // Stamped when the last line goes out, so that a wait after it can be measured.
      record_.Add(
          EntryKind::kInfo, due,
          "the last of " + std::to_string(restartLinesQueued_) + " lines sent while restarting");
      restartLineDue_.reset();
    }
  }
}

void LinkLoop::ConfirmChatterSent(Clock::time_point now) {
  // The chatter counts as sent only when the terminal has accepted its last byte.
  if (!chatterWritten_ || !unwritten_.empty()) return;
  chatterWritten_ = false;
  record_.Add(EntryKind::kFault, now,
              "idle chatter of " + std::to_string(options_.idleChatter.bytes) + " bytes sent");
  record_.Update([](SessionSummary& summary) { summary.chatterSent = true; });
}

bool LinkLoop::ReadInput(Clock::time_point now) {
  char buffer[kReadSize];
  const ssize_t count = ::read(terminal_.MasterFd(), buffer, sizeof buffer);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (count <= 0) {
    record_.Add(EntryKind::kInfo, now,
                std::string("reading the line failed: ") + (count < 0 ? ErrorText() : "end"));
    return false;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(count));
  std::string lost;
  Clock::time_point lostAt{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!Listening()) {
      // Past a vanishing device nothing is received at all.
      if (silent_) record_.Add(EntryKind::kIgnored, now, QuoteBytes(bytes.substr(i)));
      break;
    }
    // One read can return many bytes with the same time, and the pacer spreads them out. At 9600
    // baud three bytes arrive about 1.04, 2.08 and 3.13 ms after the read, so an arrival can lie
    // in the future.
    const Clock::time_point arrival = pacer_.Arrival(now);
    if (!Take(static_cast<std::uint8_t>(bytes[i]), arrival)) {
      // Bytes lost in one read share one entry, stamped with the arrival of the first.
      if (lost.empty()) lostAt = arrival;
      lost += bytes[i];
    }
  }
  if (lost.empty()) return true;
  // The product cannot know when its application is up after the reset, and may ask meanwhile.
  if (restart_ == Response::Restart::kIntoApplication) {
    record_.Add(EntryKind::kIgnored, lostAt,
                "received while restarting into the application, lost: " + QuoteBytes(lost));
  } else {
    record_.Add(EntryKind::kViolation, lostAt,
                "received while restarting, lost: " + QuoteBytes(lost));
  }
  return true;
}

bool LinkLoop::Take(std::uint8_t byte, Clock::time_point arrival) {
  // The arrival time decides, not the time of the read: a byte read during the restart is still
  // taken if the paced line delivers it after the deaf time.
  if (arrival < deafUntil_) return false;
  // Comes before the dialogue sees the byte, so that the record shows the application running
  // before the command it answers.
  NoteApplicationUp(arrival);
  lastTaken_ = arrival;
  if (std::optional<Response> response = dialogue_.Take(byte, arrival)) Carry(*response, arrival);
  return true;
}

void LinkLoop::ResolveQuiet(Clock::time_point now) {
  // The deadline itself is passed on as the time of the event, so a late wake-up does not shift
  // the answer or the entry.
  if (const std::optional<Clock::time_point> quiet = ResetQuietDeadline(); quiet && *quiet <= now) {
    Carry(dialogue_.TakeQuietAsReset(*quiet), *quiet);
  }
  if (const std::optional<Clock::time_point> quiet = TransferQuietDeadline();
      quiet && *quiet <= now) {
    dialogue_.StopReceiving(*quiet);
  }
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::ResetQuietDeadline() const {
  if (!Listening() || !dialogue_.AwaitsQuietForReset()) return std::nullopt;
  return lastTaken_ + kResetQuietTime;
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::TransferQuietDeadline() const {
  // While the product does not read, nobody can tell when the last answer left.
  if (!Listening() || !unwritten_.empty() || !dialogue_.Receiving()) return std::nullopt;
  // Quiet starts at the later of the last byte taken and the last answer sent, so the sender gets
  // the full time after a slow reply.
  return std::max(lastTaken_, lastOutputDue_) + options_.loaderQuietTime;
}

void LinkLoop::NoteWhetherAwaitingCommand() {
  const bool awaiting = !Answering() && !dialogue_.Receiving();
  if (awaiting == awaitingCommand_) return;
  awaitingCommand_ = awaiting;
  record_.Update([awaiting](SessionSummary& summary) { summary.awaitingCommand = awaiting; });
}

void LinkLoop::Carry(const Response& response, Clock::time_point base) {
  switch (response.link) {
    case Response::Link::kFallSilent:
      // Only new answers stop here; output queued earlier still goes out.
      silent_ = true;
      return;
    case Response::Link::kClose:
      // The close waits for the arrival time of the byte that caused it, which a paced line can
      // place after now.
      closeDue_ = base;
      return;
    case Response::Link::kAnswer:
      break;
  }
  // An answer follows whatever is still going out, as a UART sends one byte after another.
  Clock::time_point ready = std::max(base, lastOutputDue_);
  for (const ReplyPart& part : response.parts) Schedule(part, ready);
  // The mark goes on the last chunk, so a reply in several pieces counts as written only when its
  // end is.
  if (response.completesReset && !output_.empty()) output_.back().completesReset = true;
  if (response.restart != Response::Restart::kNone) {
    // With a reply, the restart begins when its last byte has left, otherwise when the command
    // arrived.
    BeginRestart(response, response.parts.empty() ? base : ready);
  }
}

void LinkLoop::BeginRestart(const Response& response, Clock::time_point from) {
  restart_ = response.restart;
  deafUntil_ = from + response.deafTime;
  if (restart_ == Response::Restart::kIntoLoader) {
    BeginRestartChatter(from);
  } else {
    applicationUpAt_ = deafUntil_;
  }
}

void LinkLoop::NoteApplicationUp(Clock::time_point now) {
  if (!applicationUpAt_ || *applicationUpAt_ > now) return;
  dialogue_.ApplicationUp(*applicationUpAt_);
  applicationUpAt_.reset();
}

void LinkLoop::Schedule(const ReplyPart& part, Clock::time_point& ready) {
  const std::string& bytes = part.bytes;
  const bool fragmented = options_.fragmentation.size > 0;
  // With fragments of 4, a reply of 10 bytes goes out as 4, 4 and 2, with the gap before the
  // second and third. Unfragmented, the size is the whole reply and the loop runs once. For an
  // empty part it does not run at all, so a size of zero does no harm and the part's delay is
  // dropped.
  const std::size_t fragmentSize =
      fragmented ? static_cast<std::size_t>(options_.fragmentation.size) : bytes.size();
  Clock::time_point start = ready + part.delay;
  for (std::size_t offset = 0; offset < bytes.size(); offset += fragmentSize) {
    if (offset > 0) start = ready + options_.fragmentation.gap;
    std::string fragment = bytes.substr(offset, fragmentSize);
    ready = pacer_.Paced() ? pacer_.Departure(start, fragment.size()) : start;
    // Only the first fragment carries the text for the record, so a fragmented reply is still one
    // entry.
    Enqueue(ready, {.bytes = std::move(fragment),
                    .reply = offset == 0 ? bytes : std::string(),
                    .startsFragment = fragmented});
  }
}

void LinkLoop::WriteDue(Clock::time_point now) {
  // While earlier bytes are still waiting for room, Flush returns false and nothing more is taken
  // from the queue.
  while (!closed_ && Flush()) {
    // Before any answer can follow the chatter.
    ConfirmChatterSent(now);
    if (output_.empty() || output_.front().due > now) return;
    bool completesReset = false;
    int restartLines = 0;
    // Chunks already due are joined into one write. A fragment starts a write of its own, or the
    // reader could get it merged with the one before. Chatter ends the batch, so that it is
    // confirmed before anything follows.
    do {
      OutChunk& chunk = output_.front();
      if (!chunk.reply.empty()) {
        record_.Add(EntryKind::kReply, now, QuoteBytes(chunk.reply));
      }
      unwritten_ += chunk.bytes;
      completesReset = completesReset || chunk.completesReset;
      chatterWritten_ = chunk.chatter;
      restartLines += chunk.restartLine ? 1 : 0;
      output_.pop_front();
    } while (!chatterWritten_ && !output_.empty() && output_.front().due <= now &&
             !output_.front().startsFragment);
    if (completesReset) resetWrittenAt_ = now;
    if (restartLines > 0) {
      record_.Update(
          [restartLines](SessionSummary& summary) { summary.restartLines += restartLines; });
    }
  }
}

bool LinkLoop::Flush() {
  while (!unwritten_.empty()) {
    const ssize_t written = ::write(terminal_.MasterFd(), unwritten_.data(), unwritten_.size());
    if (written < 0) {
      if (errno == EAGAIN || errno == EINTR) return false;
      // After a real error the bytes are dropped and the line counts as free, since keeping them
      // would repeat the failure on each turn.
      record_.Add(EntryKind::kInfo, Clock::now(),
                  std::string("writing to the line failed: ") + ErrorText());
      unwritten_.clear();
      return true;
    }
    unwritten_.erase(0, static_cast<std::size_t>(written));
  }
  return true;
}

void LinkLoop::CloseIfDue(Clock::time_point now) {
  if (closed_ || !closeDue_ || *closeDue_ > now) return;
  terminal_.Close();
  closed_ = true;
  record_.Update([](SessionSummary& summary) { summary.linkClosed = true; });
}

void LinkLoop::ConfirmResetRead(Clock::time_point now) {
  // The reset counts as answered only when the reader has emptied its queue, not when the reply
  // was written.
  if (!resetWrittenAt_ || !unwritten_.empty() || now < *resetWrittenAt_ + kDeliveryTime ||
      terminal_.PendingForSlave() > 0) {
    return;
  }
  resetWrittenAt_.reset();
  record_.Update([](SessionSummary& summary) { summary.resetAnswered = true; });
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::NextWakeUp() const {
  std::optional<Clock::time_point> wakeUp;
  const auto consider = [&wakeUp](std::optional<Clock::time_point> at) {
    if (at && (!wakeUp || *at < *wakeUp)) wakeUp = at;
  };
  // While bytes are left unwritten, write readiness wakes the loop instead; a chunk already due
  // would only make it spin.
  if (unwritten_.empty() && !output_.empty()) consider(output_.front().due);
  consider(ResetQuietDeadline());
  consider(TransferQuietDeadline());
  consider(closeDue_);
  consider(restartLineDue_);
  consider(applicationUpAt_);
  if (resetWrittenAt_) {
    // Nothing in the poll set reports that the slave has read its queue, so it is checked again
    // every millisecond. Without the lower bound, a slow reader would leave a deadline in the past
    // and a loop that never sleeps.
    consider(std::max(*resetWrittenAt_ + kDeliveryTime, Clock::now() + kReadCheckInterval));
  }
  return wakeUp;
}

}  // namespace kvsim
