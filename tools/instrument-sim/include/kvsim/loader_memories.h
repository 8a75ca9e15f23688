#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "kvsim/session_summary.h"
#include "kvsim/sim_options.h"

namespace kvsim {

// What tells the loader's memories apart, each in one row: its names, the commands that erase
// and program it, how its transfer ends, and where its options and counts are kept. The rest of
// the simulator treats every memory alike. Written from the instrument's side: the utility's own
// table of image steps is not used.
struct LoaderMemory {
  Phase phase;
  std::string_view name;            // in the transcript and the summary
  std::string_view word;            // on the command line: "app:3", "data-frame:2"
  std::string_view eraseCommand;    // without the CR that ends it
  std::string_view programCommand;  // without the CR that ends it
  // The end marker is answered by the checksum verdict on the whole memory and ends the
  // transfer; otherwise each end marker closes a block, is answered "OK", and the transfer goes
  // on until the next command (the reset).
  bool verdictAtEnd;
  EraseOptions SimOptions::*erase;
  PhaseCounts SessionSummary::*counts;
};

// In the order of Phase.
inline constexpr LoaderMemory kLoaderMemories[] = {
    {Phase::kApplication, "application", "app", "AE", "AP", true, &SimOptions::appErase,
     &SessionSummary::app},
    {Phase::kData, "data", "data", "DE", "DP", false, &SimOptions::dataErase,
     &SessionSummary::data},
};
inline constexpr std::size_t kMemoryCount = std::size(kLoaderMemories);

constexpr std::size_t IndexOf(Phase phase) { return static_cast<std::size_t>(phase); }
constexpr const LoaderMemory& LoaderMemoryOf(Phase phase) {
  return kLoaderMemories[IndexOf(phase)];
}

namespace memories_detail {
constexpr bool InPhaseOrder() {
  for (std::size_t i = 0; i < kMemoryCount; ++i) {
    if (IndexOf(kLoaderMemories[i].phase) != i) return false;
  }
  return true;
}
}  // namespace memories_detail
static_assert(memories_detail::InPhaseOrder(), "one row per Phase, in its order");

}  // namespace kvsim
