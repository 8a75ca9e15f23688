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

  Link link = Link::kAnswer;
  std::vector<ReplyPart> parts;
  std::chrono::microseconds deafTime{0};  // input arriving this long after the event is lost
  bool completesReset = false;            // once the parts are out, the reset has been answered
  bool restarts = false;                  // the instrument restarts into its loader

  static Response Reply(std::string bytes) {
    Response response;
    response.parts.push_back({std::chrono::microseconds{0}, std::move(bytes)});
    return response;
  }
};

}  // namespace kvsim
