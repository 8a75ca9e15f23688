#pragma once
// A record of one session with the instrument, for support: every byte sent
// and received with its time, every change of the upgrade state, every status
// text and message, written as it happens and readable as a dialogue.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kv::app {

class DialogueTrace {
 public:
  // Creates or empties the file; throws std::runtime_error naming it when
  // it cannot be written.
  explicit DialogueTrace(const std::string& path);
  ~DialogueTrace();
  DialogueTrace(const DialogueTrace&) = delete;
  DialogueTrace& operator=(const DialogueTrace&) = delete;

  // The upgrade state, looked at before every entry so that each change is
  // written where it happened.
  std::function<int()> currentState;

  // Bytes on the line. Consecutive bytes of one direction share a line.
  // Binary bytes (record frames) are always written in hex.
  void Sent(std::string_view bytes, bool binary);
  void Received(std::uint8_t byte);
  // Anything else: what happened ("status", "message", "event", ...) and its words.
  void Note(std::string_view what, std::string_view text);
  // The end of one event of the program: what is pending is written out.
  void EndOfEvent();

 private:
  enum class Direction { None, Sent, Received };
  void Write(std::string_view what, std::string_view text);
  void FlushBytes();
  void WatchState();

  std::FILE* file_;
  const std::chrono::steady_clock::time_point start_;
  Direction direction_ = Direction::None;
  std::string pending_;
  bool pendingBinary_ = false;
  std::chrono::steady_clock::time_point pendingSince_;
  int lastState_ = -1;
};

}  // namespace kv::app
