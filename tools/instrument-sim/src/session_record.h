#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kvsim/loader_memories.h"
#include "kvsim/memory_image.h"
#include "kvsim/session_summary.h"
#include "kvsim/transcript.h"

namespace kvsim {

// Everything the instrument's thread learns that its owner may look at: transcript, summary and
// memories. Every member function may be called from any thread.
class SessionRecord {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SessionRecord(Clock::time_point origin) : origin_(origin) {}

  // A violation entry also counts in the summary.
  void Add(EntryKind kind, Clock::time_point at, std::string text);
  void Update(const std::function<void(SessionSummary&)>& change);
  // Returns how many bytes fell on addresses written before (see MemoryImage::Write).
  std::size_t Store(Phase phase, std::uint32_t address, std::span<const std::uint8_t> bytes);
  void Erase(Phase phase);

  std::vector<TranscriptEntry> Transcript() const;
  SessionSummary Summary() const;
  MemoryImage Memory(Phase phase) const;
  // True as soon as the condition holds, false when it still does not after the timeout.
  bool WaitFor(const std::function<bool(const SessionSummary&)>& condition,
               std::chrono::milliseconds timeout) const;

 private:
  const Clock::time_point origin_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TranscriptEntry> entries_;
  SessionSummary summary_;
  std::array<MemoryImage, kMemoryCount> memories_;  // by IndexOf(Phase)
};

}  // namespace kvsim
