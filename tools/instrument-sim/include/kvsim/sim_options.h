#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvsim {

// In the data phase, "RS\r\n" where a frame would start is the reset command or the start of a
// frame whose count is 0x52; a frame's bytes come together, so this much quiet after the four
// bytes means the reset.
inline constexpr std::chrono::milliseconds kResetQuietTime{5};

// A loader receiving records whose line has been quiet this long takes the transfer as abandoned
// (the sender was cancelled): it gives up any record cut short and is back at its prompt, where
// the next CR LF is answered "Ready". Longer than any pause a sender leaves inside a transfer;
// shorter than a person's way from Cancel to Start, and than the sender's own wait for a record's
// reply (1000 ms), so that a sender that gave up waiting finds the loader at its prompt.
inline constexpr std::chrono::milliseconds kLoaderQuietTime{500};

// The two loader memories the upgrade writes: application flash (AE/AP) and chemistry data (DE/DP).
enum class Phase { kApplication, kData };

// A moment in the dialogue at which a fault takes effect. Numbers are 1-based: the n-th command
// since start (every command counts, the bare CR LF probe too), or the n-th frame or end marker
// since the phase's AP/DP command.
struct EventPoint {
  enum class Kind { kCommand, kFrame, kMarker };
  Kind kind = Kind::kCommand;
  Phase phase = Phase::kApplication;  // ignored for kCommand
  int number = 1;

  bool operator==(const EventPoint& other) const {
    return kind == other.kind && number == other.number &&
           (kind == Kind::kCommand || phase == other.phase);
  }
};

struct FrameRef {
  Phase phase = Phase::kApplication;
  int number = 1;  // 1-based since the phase's AP/DP command

  bool operator==(const FrameRef&) const = default;
};

struct EraseOptions {
  int units = 8;  // 0..127: the count line carries 0x80 + units in one byte
  std::chrono::microseconds unitTime{20'000};
  bool fail = false;  // answer "Failed" instead of "OK" after the units
  // The whole answer to the erase command, written at once in place of the count line, the units
  // and the verdict: a loader whose report runs together or says more than one thing. The memory
  // is erased all the same.
  std::optional<std::string> reply{};
};

// Bytes sent just before the reply to one event.
struct Noise {
  EventPoint at;
  std::string bytes;    // sent as given
  int randomCount = 0;  // and this many pseudo-random bytes after them
};

// Bytes the instrument sends of its own accord, as one that prints lines on its port while
// nobody talks to it: `bytes` pseudo-random bytes, once, `after` the start, unpaced. A command
// that comes before they are all out is answered after them.
struct IdleChatter {
  int bytes = 0;
  std::chrono::microseconds after{0};
};

// Lines the instrument sends while it restarts into its loader after "$LDR", as one that prints
// its start-up on the port: `line` every `every` (0: none), the first one `every` after the
// command, for `lasting` (0: until the simulator stops). The loader hears nothing until they are
// over, and not before the restart time either.
struct RestartChatter {
  std::chrono::microseconds every{0};
  std::chrono::microseconds lasting{0};
  std::string line = "restarting\r\n";
};

struct Fragmentation {
  int size = 0;  // 0: every reply part goes out in one write
  std::chrono::microseconds gap{1000};
};

struct SimOptions {
  bool startInLoader = false;

  // The identification line is model + " V" + version + CR LF unless idLine gives it whole.
  std::string model = "KV/7143";
  std::string version = "2.14";
  std::optional<std::string> idLine;
  std::string chemistrySet = "34";  // answered with CR LF appended

  // After "RS" the instrument restarts into its application, which reports these where the
  // session upgraded it: the version once the application's end marker got "Checksum OK", the
  // chemistry set once data frames were all stored and every block's end marker acknowledged.
  // An erase, or programming begun anew, undoes that for its memory; a memory not upgraded keeps
  // what it had. With keepOldSoftware, an instrument whose new software did not start, both stay
  // as they were. An identification line given whole (idLine) is answered as given throughout.
  std::string versionAfterUpgrade = "2.15";
  std::string chemistrySetAfterUpgrade = "35";
  bool keepOldSoftware = false;

  EraseOptions appErase{8, std::chrono::microseconds{20'000}, false};
  EraseOptions dataErase{4, std::chrono::microseconds{20'000}, false};
  // A restart: from "$LDR" to the loader ready, and from the "OK" to "RS" having left the line to
  // the application ready. Input arriving meanwhile is lost.
  std::chrono::microseconds rebootTime{300'000};
  RestartChatter restartChatter;
  std::chrono::microseconds loaderQuietTime{kLoaderQuietTime};

  std::vector<FrameRef> refusedFrames;  // answered "Failed" whatever their checksum
  // This frame stops halfway on the line, as when the sender is cancelled while sending it: the
  // loader holds a cut record, and the rest never arrives.
  std::optional<FrameRef> cutFrame;
  bool negativeVerdict = false;  // application end marker answered "Checksum Error"

  std::optional<EventPoint> silentAt;  // from this event on nothing is answered
  std::optional<EventPoint> closeAt;   // at this event the pseudo-terminal vanishes
  std::optional<Noise> noise;
  IdleChatter idleChatter;
  Fragmentation fragmentation;
  int baud = 0;  // 0: unpaced; else 10 bit times per byte in both directions
  // Everything the instrument sends reaches the product this much later than it has left the
  // instrument's line, as behind a USB serial adapter whose latency timer holds received bytes.
  // The line's pace and the instrument's own times are those without it.
  std::chrono::microseconds replyDelay{0};

  std::string IdentificationLine() const { return IdentificationLine(version); }
  // The line the application answers "IID" with while it carries `carried`.
  std::string IdentificationLine(const std::string& carried) const {
    return idLine ? *idLine : model + " V" + carried + "\r\n";
  }
};

}  // namespace kvsim
