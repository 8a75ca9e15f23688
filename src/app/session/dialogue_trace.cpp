/*
 * Turns the traffic of a session into timed lines of a text file. Bytes gather in pending_ as long
 * as direction and kind stay the same, and FlushBytes writes them as one line; Note and state
 * changes are written at once through Write. The public calls that add entries look at the state
 * first, so a change stands before the entry that revealed it. All output passes through Print,
 * which keeps the first failure in failure_ and goes on trying.
 */
#include "dialogue_trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "dialogue_steps.h"
#include "product_texts.h"

namespace kv::app {
namespace {

constexpr std::size_t kFrameHeader = 5;  // count and four address bytes

// Printable ASCII, CR and LF only; a single other byte, even a tab, makes Shown put the whole run
// in hex.
bool IsText(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n';
  });
}

// CR and LF give "0D 0A (2 bytes)".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
    out += ' ';
  }
  return out + "(" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
}

// Line ends as escapes, so that one entry is one line.
std::string OneLine(std::string_view text, bool escapeQuotes) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      // Backslashes are escaped only along with quotes, so in notes and headers a literal "\n"
      // looks the same as an escaped line end.
      out += "\\n";
    } else if (escapeQuotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// Text as a quoted C string; anything else in hex with its count.
std::string Shown(std::string_view bytes, bool binary) {
  if (!binary && IsText(bytes)) return '"' + OneLine(bytes, true) + '"';
  return Hex(bytes);
}

std::string StateName(int state) {
  const std::string number = std::to_string(state);
  if (const auto step = upgrade::FindStep(state)) return step->StateName() + (" (" + number + ")");
  return "(" + number + ")";
}

// Seconds with six decimals, right-aligned in 11 columns, whatever the locale.
std::string Seconds(double seconds) {
  // 1.5 becomes "1.500000", 8 characters, and gets three blanks in front. Longer numbers are not
  // cut; they only push their line to the right.
  char digits[32];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6).ptr;
  std::string text(digits, end);
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return text;
}

std::string Padded(std::string_view what, std::size_t width) {
  std::string text(what);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string TwoDigits(long value) {
  return std::string(value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::string IsoTimeNow() {
  const std::time_t now = std::time(nullptr);
  // Copied at once, because localtime and gmtime may return the same static buffer.
  std::tm local = *std::localtime(&now);
  std::tm utc = *std::gmtime(&now);
  // The UTC fields read as local time: the difference is the zone's offset.
  utc.tm_isdst = -1;
  // In a zone one hour ahead, 12:00 UTC read as local time is 11:00 UTC, so the difference is +60
  // minutes.
  const long offset = std::lround(std::difftime(now, std::mktime(&utc)) / 60.0);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  const long minutes = std::labs(offset);
  // The sign comes from the offset itself, since the hours alone would lose it: -30 gives
  // "-00:30", and -330 gives "-05:30".
  return std::string(when) + (offset < 0 ? "-" : "+") + TwoDigits(minutes / 60) + ":" +
         TwoDigits(minutes % 60);
}

DialogueTrace::DialogueTrace(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)), start_(std::chrono::steady_clock::now()) {
  Print("# kv7143-upgrade " + std::string(kVersion) + ": dialogue with the instrument\n");
  Header("started", IsoTimeNow());
}

DialogueTrace::~DialogueTrace() { Close(); }

// A second call, such as the destructor's after an explicit Close, finds no file and just returns
// the failure kept. The first one still calls currentState through EndOfEvent, so whatever that
// function uses must be alive until then.
const std::string& DialogueTrace::Close() {
  if (!file_) return failure_;
  EndOfEvent();
  // EndOfEvent leaves an unfinished reply pending; this writes it before the file closes.
  FlushBytes();
  if (std::fclose(file_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
  file_ = nullptr;
  return failure_;
}

void DialogueTrace::Print(const std::string& line) {
  if (!file_) return;
  // Only the first error is kept, as the one that tells where the trace began to be incomplete.
  if (std::fputs(line.c_str(), file_) < 0 && failure_.empty()) failure_ = std::strerror(errno);
}

void DialogueTrace::Header(std::string_view key, std::string_view value) {
  Print("# " + Padded(key, 9) + " " + OneLine(value, false) + "\n");
}

void DialogueTrace::WatchState() {
  if (!currentState) return;
  const int state = currentState();
  // lastState_ starts at -1, so the first state seen is written unless it is -1 itself.
  if (state == lastState_) return;
  lastState_ = state;
  frames_ = 0;
  FlushBytes();
  Write("state", StateName(state));
}

void DialogueTrace::Sent(std::string_view bytes, bool binary) {
  WatchState();
  // Text and binary never share a line, since DescribeSent treats pending_ as a whole as one or
  // the other.
  if (direction_ != Direction::Sent || binary != pendingBinary_) FlushBytes();
  pendingBinary_ = binary;
  // The line carries the time of its first byte, not of the moment it is written.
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
  if (byte == '\n') FlushBytes();
}

void DialogueTrace::Note(std::string_view what, std::string_view text) {
  WatchState();
  FlushBytes();
  Write(what, text);
}

void DialogueTrace::EndOfEvent() {
  WatchState();
  // A reply still coming stays open: its next bytes join its line.
  if (direction_ == Direction::Sent) FlushBytes();
  // Flushed after each event, so that a program ending abruptly loses little of the trace.
  if (file_ && std::fflush(file_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
}

void DialogueTrace::Outcome(std::string_view text) {
  WatchState();
  FlushBytes();
  Print("# " + Padded("outcome", 9) + " " + OneLine(text, false) + "\n");
}

std::string DialogueTrace::DescribeSent() {
  if (!pendingBinary_) return Shown(pending_, false);
  // Tested before the length, which would otherwise show this single zero byte as plain hex.
  if (pending_.size() == 1 && pending_[0] == '\0') return "end marker " + Hex(pending_);
  if (pending_.size() <= kFrameHeader) return Hex(pending_);
  std::uint32_t address = 0;
  for (std::size_t i = 1; i <= 4; ++i) {
    // The address follows the count byte, highest byte first: 00 01 20 00 gives 0x00012000.
    address = address << 8 | static_cast<unsigned char>(pending_[i]);
  }
  char where[16];
  std::snprintf(where, sizeof where, "0x%08X", static_cast<unsigned>(address));
  return "frame " + std::to_string(++frames_) + " at " + where + ": " + Hex(pending_);
}

void DialogueTrace::FlushBytes() {
  if (pending_.empty()) return;
  const char* what = direction_ == Direction::Sent ? "sent" : "received";
  const std::string text = direction_ == Direction::Sent ? DescribeSent() : Shown(pending_, false);
  const double seconds = std::chrono::duration<double>(pendingSince_ - start_).count();
  BeginEntries();
  Print(Seconds(seconds) + " " + Padded(what, 9) + " " + text + "\n");
  // Emptied together with the direction, so the next byte of either direction starts a new line
  // with its own time.
  pending_.clear();
  direction_ = Direction::None;
}

void DialogueTrace::BeginEntries() {
  // The column heading is printed once, before the first entry, and so after the header lines.
  if (entriesBegun_) return;
  entriesBegun_ = true;
  Print("# seconds   what      bytes as text in quotes, or in hex\n");
}

void DialogueTrace::Write(std::string_view what, std::string_view text) {
  BeginEntries();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  Print(Seconds(seconds) + " " + Padded(what, 9) + " " + OneLine(text, false) + "\n");
}

}  // namespace kv::app
