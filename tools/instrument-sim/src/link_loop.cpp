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

// "RS\r\n" after a data block may be the reset or the start of a frame; a frame's bytes are
// written together, so this much quiet after the four bytes means the reset.
constexpr std::chrono::milliseconds kResetQuietTime{5};
// Bytes written to the pseudo-terminal reach the slave's queue a little later; the reset counts
// as answered only when the queue has been seen empty after this long.
constexpr std::chrono::milliseconds kDeliveryTime{2};
constexpr std::chrono::milliseconds kReadCheckInterval{1};
constexpr std::size_t kReadSize = 4096;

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
  // Paced bytes are due every few tens of microseconds; the default 50 us of timer slack on
  // each wake-up would add up within every exchange.
  if (pacer_.Paced()) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  ScheduleChatter(Clock::now());
  while (!closed_) {
    const Clock::time_point now = Clock::now();
    WriteDue(now);
    // Before any answer can follow the chatter.
    ConfirmChatterSent(now);
    FeedInput(now);
    ResolveQuietReset(now);
    ResolveReceiveTimeout(now);
    WriteDue(now);
    ConfirmResetRead(now);
    ConfirmChatterSent(now);
    NoteWhetherAwaitingCommand();
    if (closed_) break;

    pollfd fds[2] = {{terminal_.MasterFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (!unwritten_.empty()) fds[0].events |= POLLOUT;
    const std::optional<Clock::time_point> wakeUp = NextWakeUp();
    timespec timeout{};
    if (wakeUp) timeout = ToTimespec(*wakeUp - Clock::now());
    if (ppoll(fds, 2, wakeUp ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      record_.Add(EntryKind::kInfo, Clock::now(), std::string("poll failed: ") + ErrorText());
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadInput(Clock::now())) return;
  }
}

void LinkLoop::ScheduleChatter(Clock::time_point start) {
  const IdleChatter& chatter = options_.idleChatter;
  if (chatter.bytes <= 0) return;
  std::minstd_rand source(7143);
  std::uniform_int_distribution<int> byteValue(0, 255);
  std::string bytes;
  for (int i = 0; i < chatter.bytes; ++i) bytes += static_cast<char>(byteValue(source));
  output_.push_back({start + chatter.after, std::move(bytes), {}, false, false, true});
}

void LinkLoop::ConfirmChatterSent(Clock::time_point now) {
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
  if (silent_) {
    record_.Add(EntryKind::kIgnored, now,
                QuoteBytes(std::string_view(buffer, static_cast<std::size_t>(count))));
    return true;
  }
  for (ssize_t i = 0; i < count; ++i) {
    input_.push_back({static_cast<std::uint8_t>(buffer[i]), pacer_.Arrival(now)});
  }
  return true;
}

void LinkLoop::FeedInput(Clock::time_point now) {
  std::string lost;
  Clock::time_point lostAt{};
  while (!Answering() && !silent_ && !closed_ && !input_.empty() && input_.front().arrival <= now) {
    const TimedByte byte = input_.front();
    input_.pop_front();
    if (byte.arrival < deafUntil_) {
      if (lost.empty()) lostAt = byte.arrival;
      lost += static_cast<char>(byte.value);
      continue;
    }
    lastTaken_ = byte.arrival;
    if (std::optional<Response> response = dialogue_.Take(byte.value, byte.arrival)) {
      Carry(*response, byte.arrival);
    }
  }
  if (!lost.empty()) {
    record_.Add(EntryKind::kViolation, lostAt,
                "received while restarting, lost: " + QuoteBytes(lost));
  }
}

void LinkLoop::ResolveQuietReset(Clock::time_point now) {
  const std::optional<Clock::time_point> deadline = QuietDeadline();
  if (deadline && *deadline <= now) Carry(dialogue_.TakeQuietAsReset(now), now);
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::QuietDeadline() const {
  if (silent_ || closed_ || !input_.empty() || Answering() || !dialogue_.AwaitsQuietForReset()) {
    return std::nullopt;
  }
  return lastTaken_ + kResetQuietTime;
}

void LinkLoop::ResolveReceiveTimeout(Clock::time_point now) {
  // The timeout counts from the last record taken or, later, the last answer written out.
  if (wasAnswering_ && !Answering()) lastAnswered_ = now;
  wasAnswering_ = Answering();
  const std::optional<Clock::time_point> deadline = ReceiveDeadline();
  if (deadline && *deadline <= now) dialogue_.StopReceiving(now);
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::ReceiveDeadline() const {
  if (silent_ || closed_ || !input_.empty() || Answering() || !dialogue_.Receiving()) {
    return std::nullopt;
  }
  return std::max(lastTaken_, lastAnswered_) + options_.receiveTimeout;
}

void LinkLoop::NoteWhetherAwaitingCommand() {
  const bool awaiting = !Answering() && input_.empty() && !dialogue_.Receiving();
  if (awaiting == awaitingCommand_) return;
  awaitingCommand_ = awaiting;
  record_.Update([awaiting](SessionSummary& summary) { summary.awaitingCommand = awaiting; });
}

void LinkLoop::Carry(const Response& response, Clock::time_point base) {
  switch (response.link) {
    case Response::Link::kFallSilent:
      silent_ = true;
      if (!input_.empty()) {
        std::string rest;
        for (const TimedByte& byte : input_) rest += static_cast<char>(byte.value);
        record_.Add(EntryKind::kIgnored, base, QuoteBytes(rest));
        input_.clear();
      }
      return;
    case Response::Link::kClose:
      terminal_.Close();
      closed_ = true;
      record_.Update([](SessionSummary& summary) { summary.linkClosed = true; });
      return;
    case Response::Link::kAnswer:
      break;
  }
  if (response.deafTime.count() > 0) deafUntil_ = base + response.deafTime;
  Clock::time_point ready = base;
  for (const ReplyPart& part : response.parts) Schedule(part, ready);
  if (response.completesReset && !output_.empty()) output_.back().completesReset = true;
}

void LinkLoop::Schedule(const ReplyPart& part, Clock::time_point& ready) {
  const std::string& bytes = part.bytes;
  const std::size_t fragmentSize = options_.fragmentation.size > 0
                                       ? static_cast<std::size_t>(options_.fragmentation.size)
                                       : std::max<std::size_t>(bytes.size(), 1);
  const std::size_t firstChunk = output_.size();
  Clock::time_point start = ready + part.delay;
  for (std::size_t offset = 0; offset < bytes.size(); offset += fragmentSize) {
    if (offset > 0) start = ready + options_.fragmentation.gap;
    const std::string fragment = bytes.substr(offset, fragmentSize);
    const bool startsFragment = options_.fragmentation.size > 0;
    if (pacer_.Paced()) {
      for (std::size_t i = 0; i < fragment.size(); ++i) {
        ready = pacer_.Departure(start);
        output_.push_back(
            {ready, fragment.substr(i, 1), {}, startsFragment && i == 0, false, false});
      }
    } else {
      ready = start;
      output_.push_back({ready, fragment, {}, startsFragment, false, false});
    }
  }
  if (output_.size() > firstChunk) output_[firstChunk].reply = bytes;
}

void LinkLoop::WriteDue(Clock::time_point now) {
  while (!closed_ && Flush() && !output_.empty() && output_.front().due <= now) {
    bool completesReset = false;
    do {
      OutChunk& chunk = output_.front();
      if (!chunk.reply.empty()) {
        record_.Add(EntryKind::kReply, now, QuoteBytes(chunk.reply));
      }
      unwritten_ += chunk.bytes;
      completesReset = completesReset || chunk.completesReset;
      chatterWritten_ = chatterWritten_ || chunk.chatter;
      output_.pop_front();
    } while (!output_.empty() && output_.front().due <= now && !output_.front().startsFragment);
    if (completesReset) resetWrittenAt_ = now;
  }
}

bool LinkLoop::Flush() {
  while (!unwritten_.empty()) {
    const ssize_t written = ::write(terminal_.MasterFd(), unwritten_.data(), unwritten_.size());
    if (written < 0) {
      if (errno == EAGAIN || errno == EINTR) return false;
      record_.Add(EntryKind::kInfo, Clock::now(),
                  std::string("writing to the line failed: ") + ErrorText());
      unwritten_.clear();
      return true;
    }
    unwritten_.erase(0, static_cast<std::size_t>(written));
  }
  return true;
}

void LinkLoop::ConfirmResetRead(Clock::time_point now) {
  if (!resetWrittenAt_ || !unwritten_.empty() || now < *resetWrittenAt_ + kDeliveryTime ||
      terminal_.PendingForSlave() > 0) {
    return;
  }
  resetWrittenAt_.reset();
  record_.Update([](SessionSummary& summary) { summary.resetAnswered = true; });
}

std::optional<LinkLoop::Clock::time_point> LinkLoop::NextWakeUp() const {
  std::optional<Clock::time_point> wakeUp;
  const auto consider = [&wakeUp](Clock::time_point at) {
    if (!wakeUp || at < *wakeUp) wakeUp = at;
  };
  if (unwritten_.empty() && !output_.empty()) consider(output_.front().due);
  if (!Answering() && !silent_ && !input_.empty()) consider(input_.front().arrival);
  if (const std::optional<Clock::time_point> quiet = QuietDeadline()) consider(*quiet);
  if (const std::optional<Clock::time_point> receive = ReceiveDeadline()) consider(*receive);
  if (resetWrittenAt_) {
    consider(std::max(*resetWrittenAt_ + kDeliveryTime, Clock::now() + kReadCheckInterval));
  }
  return wakeUp;
}

}  // namespace kvsim
