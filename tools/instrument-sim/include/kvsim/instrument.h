#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvsim/memory_image.h"
#include "kvsim/session_summary.h"
#include "kvsim/sim_options.h"
#include "kvsim/transcript.h"

namespace kvsim {

class SessionRecord;

// A KV/7143 as seen from the cable: it answers on a pseudo-terminal whose slave path the product
// opens as its serial port. Start() runs it on a thread of its own. Start and Stop belong to the
// owner's thread; every other member may be called from any thread at any time and returns a
// copy.
class Instrument {
 public:
  explicit Instrument(SimOptions options = {});
  ~Instrument();  // stops
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Opens the pseudo-terminal and starts answering. Throws std::system_error when no
  // pseudo-terminal can be had, std::logic_error when called a second time.
  void Start();
  // Stops answering and closes the pseudo-terminal. Idempotent.
  void Stop();

  const SimOptions& Options() const { return options_; }
  // The device the product opens; empty before Start.
  const std::string& SlavePath() const { return slavePath_; }

  std::vector<TranscriptEntry> Transcript() const;
  SessionSummary Summary() const;
  MemoryImage Memory(Phase phase) const;

  // True as soon as the condition holds for the summary, false if it still does not after the
  // timeout. The condition is called with the instrument's record locked: keep it short.
  bool WaitFor(const std::function<bool(const SessionSummary&)>& condition,
               std::chrono::milliseconds timeout) const;
  // True once the OK to "RS" has been written and read by the product.
  bool WaitForReset(std::chrono::milliseconds timeout) const;

 private:
  struct Running;

  const SimOptions options_;
  const std::unique_ptr<SessionRecord> record_;
  std::unique_ptr<Running> running_;
  std::string slavePath_;
  bool started_ = false;
};

}  // namespace kvsim
