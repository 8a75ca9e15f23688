/*
 * Shares the session's transcript, summary and memories between threads under one mutex. Add and
 * Update wake the threads blocked in WaitFor, while Store and Erase do not, as they leave the
 * summary alone. The getters return copies, so a caller can read on while the session continues.
 */
#include "session_record.h"

namespace kvsim {

void SessionRecord::Add(EntryKind kind, Clock::time_point at, std::string text) {
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at - origin_);
  {
    std::lock_guard lock(mutex_);
    entries_.push_back({since, kind, std::move(text)});
    if (kind == EntryKind::kViolation) ++summary_.violations;
  }
  changed_.notify_all();
}

// The callback runs with the mutex held, so it must not call back into this record, which would
// lock the mutex twice.
void SessionRecord::Update(const std::function<void(SessionSummary&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(summary_);
  }
  changed_.notify_all();
}

std::size_t SessionRecord::Store(Phase phase, std::uint32_t address,
                                 std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  return memories_[IndexOf(phase)].Write(address, bytes);
}

void SessionRecord::Erase(Phase phase) {
  std::lock_guard lock(mutex_);
  memories_[IndexOf(phase)].Clear();
}

std::vector<TranscriptEntry> SessionRecord::Transcript() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

SessionSummary SessionRecord::Summary() const {
  std::lock_guard lock(mutex_);
  return summary_;
}

MemoryImage SessionRecord::Memory(Phase phase) const {
  std::lock_guard lock(mutex_);
  return memories_[IndexOf(phase)];
}

bool SessionRecord::WaitFor(const std::function<bool(const SessionSummary&)>& condition,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait and again after each wake-up, also under the
  // mutex.
  return changed_.wait_for(lock, timeout, [&] { return condition(summary_); });
}

}  // namespace kvsim
