#pragma once
// One fault scenario: an instrument with a fault, the image files, and one or
// more presses of Start, each with how the run must end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_dir.h"
#include "kvsim/sim_options.h"
#include "run_ending.h"
#include "run_texts.h"

namespace kv::faults {

// Stands for the scenario's image directory in an expected message.
inline constexpr char kDirPlaceholder[] = "{dir}";

struct Ending {
  enum class Kind { kSuccess, kMessage, kCancelled };
  Kind kind = Kind::kSuccess;
  std::string message;   // kMessage: the one message the run shows
  int state = -1;        // kMessage: the state while it is shown; -1: any
  std::string detail{};  // kMessage: a part of the box's detail ({dir} allowed); empty: any
  // What the engine says the run left in the instrument; a success must
  // always leave it programmed. Empty: not looked at.
  std::optional<upgrade::InstrumentCondition> condition{};
};

inline Ending Success() { return {Ending::Kind::kSuccess, {}, -1}; }
inline Ending Cancelled() { return {Ending::Kind::kCancelled, {}, -1}; }
inline Ending Message(std::string text, int state) {
  return {Ending::Kind::kMessage, std::move(text), state};
}
inline Ending NoConnection(int state, std::string detail = {}) {
  Ending ending = Message(upgrade::kNoConnectionMessage, state);
  ending.detail = std::move(detail);
  return ending;
}
inline Ending Leaving(Ending ending, upgrade::InstrumentCondition condition) {
  ending.condition = condition;
  return ending;
}

// When the user presses Cancel: once the run is in `state` (and, with
// `verdictWait`, the application's end marker has gone out) and the progress
// bar has reached `progress`, plus `delay`.
struct CancelMoment {
  std::int32_t state = 0;
  bool verdictWait = false;
  int progress = 0;
  std::chrono::milliseconds delay{0};
};

// What the test does to the image files before a run, as a user or another
// program might between two runs.
enum class FileChange {
  kNone,
  kRemoveApplication,
  kLockApplication,
  kUnlockApplication,
  kReplaceApplication,  // a different, valid image
  kRemoveData,
  kLockData,
  kCutData,  // cut off in the middle of a line
};

// How another program changes an image file while a run goes on. Whatever it
// writes is valid S-record text with other data at the image's addresses (or,
// appended, past them), so that any of it reaching the instrument shows in its
// memory.
enum class Alteration {
  kOverwrite,   // the same file written anew in place
  kTruncate,    // cut in the middle of a line, three quarters in
  kAppend,      // a further block of records added at its end
  kRenameOver,  // another file renamed over it
  kDelete,
};

// The first moment the run is in `state` with the progress bar at `progress`
// or beyond, looked for after every notification the engine handles and at
// every step of the runner.
struct RunMoment {
  std::int32_t state = 0;
  int progress = 0;
};

struct FileAlteration {
  ImageKind file = ImageKind::kApplication;
  Alteration how = Alteration::kOverwrite;
  RunMoment when;
};

// What the instrument must have received during a run: every command in
// order (a bare CR LF is ""), and how many record frames of both phases.
struct Received {
  std::vector<std::string> commands;
  int frames = 0;
};

// What the user does with the instrument's cable before a run. The scenario's
// port map names a link to the instrument's device, as /dev/serial/by-id/
// does for an adapter.
enum class LineChange {
  kNone,
  kUnplug,      // the device vanishes; the link leads nowhere
  kReplugHeld,  // a new instrument's device behind the link, locked by another program
  kRelease,     // that program lets it go
};

struct Run {
  FileChange before = FileChange::kNone;
  Ending ending;
  std::optional<CancelMoment> cancel;
  // How long the user waits after the run before, when this run is not the
  // first: late bytes of that run have arrived by then.
  std::chrono::milliseconds pause{0};
  // What another program does to the image files while the run goes on. The
  // memory is held against the data of the files as they were at Start.
  std::vector<FileAlteration> during{};
  LineChange line = LineChange::kNone;
  std::optional<Received> received{};
  // The run may not end sooner than this after Start (a wait it must sit out).
  std::chrono::milliseconds lastsAtLeast{0};
};

struct Scenario {
  std::string name;
  kvsim::SimOptions sim;
  std::vector<Run> runs;
  // An application image of about 30 MB instead of the sample one; its
  // progress positions are checked record by record.
  bool largeImage = false;
  // Both image files several times what a reader takes in at once (64 KiB),
  // so that a change halfway through a transfer lies ahead of anything read.
  bool imagesPastOneRead = false;
  // Replies are expected to reach the engine in pieces.
  bool expectSplitReplies = false;
  // The port map names a link to the instrument's device (see LineChange).
  bool deviceLink = false;
  // The engine keeps its copies of the image files in a directory that does
  // not exist, so that no copy can be made. Otherwise in one of the
  // scenario's own, where a copy left open is seen.
  bool copiesImpossible = false;
  std::chrono::seconds limit{60};  // for each run
};

}  // namespace kv::faults
