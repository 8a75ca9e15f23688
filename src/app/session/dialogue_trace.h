#pragma once
// A record of one session with the instrument, for support: a header saying
// what ran (command, device, image files with their digests, the start time),
// then every byte sent and received with its time, every change of the
// upgrade state, every status text and message, written as it happens and
// readable as a dialogue, and last how it ended. Numbers are written the same
// under every locale.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kv::app {

class DialogueTrace {
 public:
  // Writes to `file`, which it closes at the end; `path` names it for the
  // user. The first lines name the program and the start time.
  DialogueTrace(std::FILE* file, std::string path);
  ~DialogueTrace();
  DialogueTrace(const DialogueTrace&) = delete;
  DialogueTrace& operator=(const DialogueTrace&) = delete;

  // A line of the header, "# key  value"; only before the first entry.
  void Header(std::string_view key, std::string_view value);

  // The upgrade state, looked at before every entry so that each change is
  // written where it happened.
  std::function<int()> currentState;

  // Bytes on the line. Sent bytes of one event share a line; a record frame
  // is written in hex with its number in the phase and its address. Received
  // bytes share a line up to and including each LF: one line per reply, however
  // the bytes came.
  void Sent(std::string_view bytes, bool binary);
  void Received(std::uint8_t byte);
  // Anything else: what happened ("status", "warning", "event", ...) and its
  // words, on one line whatever line ends they hold.
  void Note(std::string_view what, std::string_view text);
  // The end of one event of the program: sent bytes pending are written out.
  void EndOfEvent();
  // The last line: how the session ended.
  void Outcome(std::string_view text);
  // Writes what is pending and closes the file; nothing is written after.
  // Returns WriteFailure().
  const std::string& Close();

  const std::string& Path() const { return path_; }
  // Empty while every line has reached the file; otherwise why the trace is
  // incomplete (a full disk, say). Writing goes on being tried.
  const std::string& WriteFailure() const { return failure_; }

 private:
  enum class Direction { None, Sent, Received };
  void BeginEntries();
  void Write(std::string_view what, std::string_view text);
  void Print(const std::string& line);
  void FlushBytes();
  void WatchState();
  std::string DescribeSent();

  std::FILE* file_;
  const std::string path_;
  const std::chrono::steady_clock::time_point start_;
  std::string failure_;
  bool entriesBegun_ = false;
  Direction direction_ = Direction::None;
  std::string pending_;
  bool pendingBinary_ = false;
  std::chrono::steady_clock::time_point pendingSince_;
  int lastState_ = -1;
  int frames_ = 0;  // record frames sent since the state last changed
};

// The local time as ISO 8601 with its offset from UTC: 2026-12-15T18:03:12+01:00.
std::string IsoTimeNow();

}  // namespace kv::app
