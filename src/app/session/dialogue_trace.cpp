#include "dialogue_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "dialogue_steps.h"
#include "native_paths.h"
#include "product_texts.h"

namespace kv::app {
namespace {

bool IsText(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n';
  });
}

// Text as a quoted C string; anything else as hex bytes with their count.
std::string Shown(std::string_view bytes, bool binary) {
  std::string out;
  if (!binary && IsText(bytes)) {
    out += '"';
    for (const char c : bytes) {
      if (c == '\r') {
        out += "\\r";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else {
        out += c;
      }
    }
    return out + '"';
  }
  char hex[4];
  for (const char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
    out += hex;
  }
  return out + "(" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
}

std::string StateName(int state) {
  char text[48];
  if (const auto step = upgrade::FindStep(state)) {
    std::snprintf(text, sizeof text, "%s (%d)", step->StateName(), state);
  } else {
    std::snprintf(text, sizeof text, "(%d)", state);
  }
  return text;
}

}  // namespace

DialogueTrace::DialogueTrace(const std::string& path)
    : file_(OpenForWriting(path)), start_(std::chrono::steady_clock::now()) {
  if (!file_) {
    throw std::runtime_error("Cannot write the trace file " + path + ": " + std::strerror(errno));
  }
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(file_, "# kv7143-upgrade %.*s, dialogue with the instrument, started %s\n",
               static_cast<int>(kVersion.size()), kVersion.data(), when);
  std::fprintf(file_, "# seconds   what      bytes as text in quotes, or in hex\n");
  std::fflush(file_);
}

DialogueTrace::~DialogueTrace() {
  EndOfEvent();
  std::fclose(file_);
}

void DialogueTrace::WatchState() {
  if (!currentState) return;
  const int state = currentState();
  if (state == lastState_) return;
  lastState_ = state;
  FlushBytes();
  Write("state", StateName(state));
}

void DialogueTrace::Sent(std::string_view bytes, bool binary) {
  WatchState();
  if (direction_ != Direction::Sent || binary != pendingBinary_) FlushBytes();
  pendingBinary_ = binary;
  if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
  direction_ = Direction::Sent;
  pending_.append(bytes);
}

void DialogueTrace::Received(std::uint8_t byte) {
  WatchState();
  if (direction_ != Direction::Received) FlushBytes();
  pendingBinary_ = false;
  if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
  direction_ = Direction::Received;
  pending_ += static_cast<char>(byte);
}

void DialogueTrace::Note(std::string_view what, std::string_view text) {
  WatchState();
  FlushBytes();
  Write(what, text);
}

void DialogueTrace::EndOfEvent() {
  WatchState();
  FlushBytes();
  std::fflush(file_);
}

void DialogueTrace::FlushBytes() {
  if (pending_.empty()) return;
  const auto at = pendingSince_;
  const char* what = direction_ == Direction::Sent ? "sent" : "received";
  const double seconds = std::chrono::duration<double>(at - start_).count();
  std::fprintf(file_, "%11.6f %-9s %s\n", seconds, what, Shown(pending_, pendingBinary_).c_str());
  pending_.clear();
  direction_ = Direction::None;
}

void DialogueTrace::Write(std::string_view what, std::string_view text) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // One entry, one line: line ends inside a text are written as escapes.
  std::string line;
  for (const char c : text) {
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  std::fprintf(file_, "%11.6f %-9.*s %s\n", seconds, static_cast<int>(what.size()), what.data(),
               line.c_str());
}

}  // namespace kv::app
