#pragma once
// The console as a run writes to it: a thread of its own does the writing, so
// that the thread running the dialogue never waits for the console. A
// terminal paused with Ctrl+S (on Windows, a mouse selection in the console)
// or a slow reader of a pipe holds up only this writer: replies and timeouts
// go on, Ctrl+C still cancels, and progress that cannot be printed in time is
// dropped. A stream whose reader has gone (a closed pipe) is written no more;
// the run goes on. So is an output that cannot take what is written (a full
// disk, /dev/full): the run goes on, and stderr says once that its output is
// lost.
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kv::app {

class ConsoleWriter {
 public:
  // What may be dropped when the console falls behind.
  enum class Kind {
    Lasting,  // status lines and messages: kept, up to a generous limit
    Passing,  // a progress update: dropped when older output still waits
  };

  ConsoleWriter(std::FILE* out, std::FILE* err);
  // Writes out what waits (see Finish), then ends the thread.
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Queues `text` for `stream` (out or err) and returns at once. Texts are
  // written in the order queued, across both streams.
  void Write(std::FILE* stream, std::string text, Kind kind);

  // Waits until everything queued is written or can no longer be. Call once
  // nothing else is left to do: this is the one wait for the console.
  void Finish();

  // Whether a write to `stream` failed (its reader gone, its disk full).
  bool Failed(std::FILE* stream) const;

 private:
  struct Entry {
    std::FILE* stream;
    std::string text;
  };
  void Run();

  std::FILE* const out_;
  std::FILE* const err_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Entry> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  bool outFailed_ = false;
  bool errFailed_ = false;
  std::thread thread_;
};

// Whether a write that failed with the system's `error` means only that the
// stream's reader has gone: a pipe closed at the other end (`| head`), a
// `terminal` hung up. What was written is then simply not read.
bool ReaderGone(int error, bool terminal);

// A write to stdout that failed with `error` (0: the reason is no longer
// known), for the user: "cannot write to stdout: No space left on device".
std::string CannotWriteStdout(int error);

// How the output of a command ended, once everything it wrote has been
// flushed and the stream closed.
struct OutputEnd {
  bool failedBefore = false;  // an earlier write failed (and was dealt with there)
  bool failedNow = false;     // the last flush or the closing failed
  int error = 0;              // the system's reason, when known
  bool readerGone = false;    // failedNow, and ReaderGone says so
  bool Lost() const { return failedBefore || failedNow; }
};

// Flushes and closes `stream` for good: nothing may write to it afterwards.
OutputEnd CloseOutput(std::FILE* stream);

}  // namespace kv::app
