/*
 * Turns the program's arguments into a CommandLine and builds the help text, both from one table
 * of flags. ParseCommandLine looks up each argument in that table and runs the row's apply
 * function, which checks the value and writes it into a shared Parse. Values go through small
 * parsers that throw std::invalid_argument, and the loop puts the flag's name in front of their
 * messages. Noise settings wait in Parse until all arguments are read, because they are only
 * accepted in combination. UsageText walks the same table, so a new row is both parsed and listed
 * in the help.
 */
#include "command_line.h"

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "kvsim/byte_text.h"
#include "kvsim/loader_memories.h"

namespace kvsim {

namespace {

// Parse state beyond CommandLine: noise is given by two flags that must meet.
struct Parse {
  CommandLine result;
  // Kept apart from result.sim.noise because that optional holds a complete Noise, while the point
  // and the bytes come from separate flags in either order.
  std::optional<EventPoint> noiseAt;
  std::string noiseBytes;
  int noiseRandom = 0;
};

// One row of the option table. The views must refer to storage that outlives the table, which
// string literals do; help is an owned string because one row computes its text.
struct Flag {
  std::string_view name;
  std::string_view argument;  // empty for a flag without one
  std::string help;
  // Gets an empty view when the flag takes no argument. It may throw std::invalid_argument without
  // naming the flag, since the caller adds the name.
  std::function<void(Parse&, std::string_view)> apply;
};

// Parses a whole decimal integer and checks it against both bounds, inclusive. std::from_chars
// skips no whitespace and takes no leading plus sign, so " 5" and "+5" fail.
long long Number(std::string_view text, long long lowest, long long highest) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text: "12ms" parses as 12 but stops at the "m". Empty text and
  // values too big for long long come back as an error code, so they get the same message as a
  // number out of range.
  if (error != std::errc{} || end != text.data() + text.size() || value < lowest ||
      value > highest) {
    throw std::invalid_argument("\"" + std::string(text) + "\" is not a number from " +
                                std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value;
}

// The cast cannot lose anything because both bounds are ints and Number has already enforced them.
int Count(std::string_view text, int lowest = 0, int highest = 1'000'000'000) {
  return static_cast<int>(Number(text, lowest, highest));
}

// The memories' words joined: "app nor data", "app-frame, data-frame".
std::string MemoryWords(std::string_view after, std::string_view between) {
  std::string words;
  for (const LoaderMemory& memory : kLoaderMemories) {
    // The separator goes in before every word but the first, so none is left at the end.
    if (!words.empty()) words += between;
    words += std::string(memory.word) + std::string(after);
  }
  return words;
}

// Matches the word exactly, case included. Both the lookup and the error text come from
// kLoaderMemories, so a row added there is accepted and named here without a change.
Phase PhaseNamed(std::string_view name) {
  for (const LoaderMemory& memory : kLoaderMemories) {
    if (name == memory.word) return memory.phase;
  }
  throw std::invalid_argument("phase \"" + std::string(name) + "\" is neither " +
                              MemoryWords("", " nor "));
}

// "app:K" or "data:K"
FrameRef FrameNamed(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("expected PHASE:K");
  // Splitting at the first colon leaves any later one in the number, so "app:3:4" fails on "3:4".
  // The lower bound of 1 keeps frame numbers 1-based.
  return FrameRef{PhaseNamed(text.substr(0, colon)), Count(text.substr(colon + 1), 1)};
}

// "cmd:N", "app-frame:K", "data-frame:K", "app-marker:K" or "data-marker:K"
EventPoint PointNamed(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("expected KIND:N");
  const std::string_view kind = text.substr(0, colon);
  // Parsed before the kind is examined, so a text wrong in both parts, such as "foo:0", is
  // reported for its number.
  const int number = Count(text.substr(colon + 1), 1);
  // The phase is only a filler here, as EventPoint's comparison ignores it for commands.
  if (kind == "cmd") return EventPoint{EventPoint::Kind::kCommand, Phase::kApplication, number};
  const std::size_t dash = kind.find('-');
  // For "data-frame:2" the kind "data-frame" splits into "data" and "frame". Without a dash this
  // stays empty and fails the check below, so "app:2" is refused here although FrameNamed takes
  // it.
  const std::string_view what = dash == std::string_view::npos ? "" : kind.substr(dash + 1);
  if (what != "frame" && what != "marker") {
    throw std::invalid_argument("event \"" + std::string(kind) + "\" is not one of cmd, " +
                                MemoryWords("-frame", ", ") + ", " + MemoryWords("-marker", ", "));
  }
  // A dash is certain to exist by now, so the part before it is a proper prefix; PhaseNamed still
  // rejects an unknown one.
  return EventPoint{what == "frame" ? EventPoint::Kind::kFrame : EventPoint::Kind::kMarker,
                    PhaseNamed(kind.substr(0, dash)), number};
}

// Takes whole milliseconds, at most one hour, and widens them to microseconds without loss: "20"
// becomes 20000 us.
std::chrono::microseconds Millis(std::string_view text) {
  return std::chrono::milliseconds{Number(text, 0, 3'600'000)};
}

// Builds the table on the first call and returns the same one afterwards, so references to its
// rows stay valid while the program runs. Row order is the order of the help text.
const std::vector<Flag>& Flags() {
  using P = Parse&;
  using T = std::string_view;
  // Most rows assign, so the last use of a repeated flag wins; --refuse-frame appends instead.
  // Defaults in parentheses are plain text and must be kept in step with SimOptions by hand,
  // except the loader quiet time, which is formatted from its constant. The noise rows write to
  // Parse itself rather than to its result.
  static const std::vector<Flag> kFlags = {
      {"--loader", "", "start in the loader instead of the application",
       [](P p, T) { p.result.sim.startInLoader = true; }},
      {"--model", "TEXT", "model at the start of the id line (KV/7143)",
       [](P p, T v) { p.result.sim.model = v; }},
      {"--version", "TEXT", "version at the end of the id line (2.14)",
       [](P p, T v) { p.result.sim.version = v; }},
      {"--id-line", "BYTES", "the whole id line, escapes allowed, e.g. 'KV/7143 x2.15\\r\\n'",
       [](P p, T v) { p.result.sim.idLine = UnescapeBytes(v); }},
      {"--chem-set", "TEXT", "chemistry set, answered with CR LF (34)",
       [](P p, T v) { p.result.sim.chemistrySet = v; }},
      {"--version-after-upgrade", "TEXT",
       "version after the restart that follows RS, if the application was verified (2.15)",
       [](P p, T v) { p.result.sim.versionAfterUpgrade = v; }},
      {"--chemistry-set-after-upgrade", "TEXT",
       "chemistry set after that restart, if every data block was acknowledged (35)",
       [](P p, T v) { p.result.sim.chemistrySetAfterUpgrade = v; }},
      {"--keep-old-software", "",
       "keep the old version and chemistry set after it: new software that does not start",
       [](P p, T) { p.result.sim.keepOldSoftware = true; }},
      {"--app-erase-units", "N", "units of the application erase, 0..127 (8)",
       [](P p, T v) { p.result.sim.appErase.units = Count(v, 0, 127); }},
      {"--app-erase-unit-ms", "MS", "time per application unit (20)",
       [](P p, T v) { p.result.sim.appErase.unitTime = Millis(v); }},
      {"--data-erase-units", "N", "units of the data erase, 0..127 (4)",
       [](P p, T v) { p.result.sim.dataErase.units = Count(v, 0, 127); }},
      {"--data-erase-unit-ms", "MS", "time per data unit (20)",
       [](P p, T v) { p.result.sim.dataErase.unitTime = Millis(v); }},
      {"--fail-app-erase", "", "the application erase ends with Failed",
       [](P p, T) { p.result.sim.appErase.fail = true; }},
      {"--fail-data-erase", "", "the data erase ends with Failed",
       [](P p, T) { p.result.sim.dataErase.fail = true; }},
      {"--app-erase-reply", "BYTES",
       "answer AE with exactly these bytes at once, escapes allowed; erases all the same",
       [](P p, T v) { p.result.sim.appErase.reply = UnescapeBytes(v); }},
      {"--data-erase-reply", "BYTES",
       "answer DE with exactly these bytes at once, escapes allowed; erases all the same",
       [](P p, T v) { p.result.sim.dataErase.reply = UnescapeBytes(v); }},
      {"--refuse-frame", "PHASE:K", "answer Failed to frame K (1-based) of app or data; repeatable",
       [](P p, T v) { p.result.sim.refusedFrames.push_back(FrameNamed(v)); }},
      {"--cut-frame", "PHASE:K", "frame K of app or data stops halfway; its rest is lost",
       [](P p, T v) { p.result.sim.cutFrame = FrameNamed(v); }},
      {"--negative-verdict", "", "answer the application end marker with Checksum Error",
       [](P p, T) { p.result.sim.negativeVerdict = true; }},
      {"--silent-at", "POINT", "answer nothing from this event on",
       [](P p, T v) { p.result.sim.silentAt = PointNamed(v); }},
      {"--close-at", "POINT", "close the pseudo-terminal at this event and exit",
       [](P p, T v) { p.result.sim.closeAt = PointNamed(v); }},
      {"--noise-at", "POINT", "send noise before the reply to this event",
       [](P p, T v) { p.noiseAt = PointNamed(v); }},
      {"--noise-bytes", "BYTES", "the noise, escapes allowed",
       [](P p, T v) { p.noiseBytes = UnescapeBytes(v); }},
      {"--noise-random", "N", "that many pseudo-random noise bytes (after --noise-bytes)",
       [](P p, T v) { p.noiseRandom = Count(v); }},
      {"--idle-chatter", "N", "send N pseudo-random bytes unasked, once, while idle",
       [](P p, T v) { p.result.sim.idleChatter.bytes = Count(v); }},
      {"--idle-chatter-ms", "MS", "how long after the start the chatter goes out (0)",
       [](P p, T v) { p.result.sim.idleChatter.after = Millis(v); }},
      {"--restart-chatter-ms", "MS",
       "after $LDR, send a line every MS while restarting; the loader hears nothing meanwhile",
       [](P p, T v) { p.result.sim.restartChatter.every = Millis(v); }},
      {"--restart-chatter-for", "MS", "how long those lines go on (0: until the simulator stops)",
       [](P p, T v) { p.result.sim.restartChatter.lasting = Millis(v); }},
      {"--fragment-size", "N", "split every reply part into writes of N bytes",
       [](P p, T v) { p.result.sim.fragmentation.size = Count(v, 1); }},
      {"--fragment-gap-us", "US", "pause between fragments (1000)",
       [](P p, T v) {
         // Already in microseconds, so Millis, which would scale by 1000, is not used; the limit
         // is one minute.
         p.result.sim.fragmentation.gap = std::chrono::microseconds{Number(v, 0, 60'000'000)};
       }},
      {"--baud", "RATE",
       "pace both ways as a UART, 10 bits a byte; a reply is written whole (unpaced)",
       [](P p, T v) { p.result.sim.baud = Count(v, 1, 100'000'000); }},
      {"--reply-delay-ms", "MS",
       "everything sent reaches the product MS later, as behind a USB adapter (0)",
       [](P p, T v) { p.result.sim.replyDelay = Millis(v); }},
      {"--reboot-ms", "MS",
       "from $LDR to the loader and from the OK to RS to the application; input lost (300)",
       [](P p, T v) { p.result.sim.rebootTime = Millis(v); }},
      {"--loader-quiet-ms", "MS",
       "a transfer quiet this long is given up, cut record and all (" +
           std::to_string(kLoaderQuietTime.count()) + ")",
       [](P p, T v) { p.result.sim.loaderQuietTime = Millis(v); }},
      {"--app-out", "FILE", "write the application memory at exit, gaps 0xFF",
       [](P p, T v) { p.result.appOut = v; }},
      {"--data-out", "FILE", "write the data memory at exit, gaps 0xFF",
       [](P p, T v) { p.result.dataOut = v; }},
      {"--transcript", "FILE", "write the transcript at exit",
       [](P p, T v) { p.result.transcriptOut = v; }},
      {"--summary", "", "print the summary on stdout at exit",
       [](P p, T) { p.result.summary = true; }},
      {"--exit-after-reset", "", "exit once the OK to RS has been read",
       [](P p, T) { p.result.exitAfterReset = true; }},
      {"--timeout", "SEC", "exit after this many seconds, with status 3",
       [](P p, T v) { p.result.timeout = std::chrono::seconds{Number(v, 1, 86'400)}; }},
      {"--help", "", "this text", [](P p, T) { p.result.help = true; }},
  };
  return kFlags;
}

// Only an exact name matches, so a value must be its own argument: "--baud=9600" is an unknown
// option.
const Flag& FlagNamed(std::string_view name) {
  for (const Flag& flag : Flags()) {
    if (flag.name == name) return flag;
  }
  throw std::invalid_argument("unknown option " + std::string(name));
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> args) {
  Parse parse;
  // The index also moves inside the body when a flag consumes the argument after it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Flag& flag = FlagNamed(args[i]);
    std::string_view value;
    if (!flag.argument.empty()) {
      // Steps onto the value, whatever it looks like: "--model --help" sets the model to "--help"
      // and shows no help.
      if (++i == args.size())
        throw std::invalid_argument(std::string(flag.name) + " needs " +
                                    std::string(flag.argument));
      value = args[i];
    }
    // Puts the flag in front of the parser's message, giving for example: --baud: "0" is not a
    // number from 1 to 100000000.
    try {
      flag.apply(parse, value);
    } catch (const std::invalid_argument& error) {
      throw std::invalid_argument(std::string(flag.name) + ": " + error.what());
    }
  }
  // An empty byte string or a count of 0 is the same as no noise, so "--noise-at cmd:1
  // --noise-random 0" is rejected while "--noise-random 0" alone passes.
  const bool noiseGiven = !parse.noiseBytes.empty() || parse.noiseRandom > 0;
  // Unequal means one half came without the other. The test has to follow the loop, since the
  // flags may come in any order.
  if (noiseGiven != parse.noiseAt.has_value()) {
    throw std::invalid_argument("--noise-at goes with --noise-bytes or --noise-random");
  }
  if (parse.noiseAt)
    parse.result.sim.noise = Noise{*parse.noiseAt, parse.noiseBytes, parse.noiseRandom};
  return parse.result;
}

std::string UsageText() {
  std::string text =
      "usage: kv7143-sim [options]\n"
      "A simulated KV/7143 on a pseudo-terminal. The first line on stdout is \"PTY <path>\".\n"
      "Runs until SIGINT or SIGTERM, the reset (--exit-after-reset), the link's closing\n"
      "(--close-at) or the timeout, then writes what was asked for.\n"
      "POINT is cmd:N (the N-th command), app-frame:K, data-frame:K, app-marker:K or\n"
      "data-marker:K (counted from the phase's AP or DP).\n"
      "A loader whose transfer goes quiet (a sender cancelled between records or inside one)\n"
      "is back at its prompt after --loader-quiet-ms and answers CR LF with Ready; a CR LF\n"
      "sooner than that is taken as the start of a record and gets no answer.\n"
      "After its OK to RS the instrument restarts (--reboot-ms) into its application, which\n"
      "then reports the new version and chemistry set where they were programmed.\n\n";
  for (const Flag& flag : Flags()) {
    std::string left = "  ";
    left += flag.name;
    if (!flag.argument.empty()) {
      left += ' ';
      left += flag.argument;
    }
    // Pads to column 28 but always leaves at least one space. "  --loader" grows from 10
    // characters to 28, while "  --chemistry-set-after-upgrade TEXT" has 36 and becomes 37,
    // pushing its help text to the right.
    left.resize(std::max<std::size_t>(left.size() + 1, 28), ' ');
    text += left;
    text += flag.help;
    text += '\n';
  }
  return text;
}

}  // namespace kvsim
