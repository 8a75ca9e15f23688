#pragma once

namespace kv::upgrade {

// How the last run ended, for a front end that must tell the outcomes apart
// (the command line's exit status). The window shows the same through its
// status line and messages.
enum class RunEnding {
  None,               // no run has ended since the last Start
  Programmed,         // "Programming successful!"
  NotNeeded,          // the instrument is current
  Refused,            // not a KV/7143, or too old for this utility
  NoConnection,       // silence, or a port that failed during the run
  ImageProblem,       // an image file missing, held or damaged
  InstrumentFailure,  // the instrument reported a failed erase, transfer or verdict
  Cancelled,          // the user's Cancel
};

}  // namespace kv::upgrade
