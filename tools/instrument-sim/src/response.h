#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kvsim {

struct ReplyPart {
  std::chrono::microseconds delay{0};  // after the previous part is out; the first: after the event
  std::string bytes;
};

// What the instrument does about one event (a command, frame or end marker it has taken whole).
struct Response {
  enum class Link { kAnswer, kFallSilent, kClose };
  enum class Restart { kNone, kIntoLoader, kIntoApplication };

  Link link = Link::kAnswer;
  std::vector<ReplyPart> parts;
  // The instrument restarts once the parts have left its line (without parts: at the event), and
  // input arriving within deafTime of that is lost.
  Restart restart = Restart::kNone;
  std::chrono::microseconds deafTime{0};
  bool completesReset = false;  // once the parts are out, the reset has been answered

  static Response Reply(std::string bytes) {
    Response response;
    response.parts.push_back({std::chrono::microseconds{0}, std::move(bytes)});
    return response;
  }
};

}  // namespace kvsim
