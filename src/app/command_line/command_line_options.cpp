/*
 * Turns the argument words into CommandLineOptions or one error text, and builds the usage and
 * help texts. ParseCommandLine splits the words into options and values by the kOptions table and
 * hands them one at a time to a Parser, which checks each value and stores it. Rules about which
 * options go together wait for Parser::Finish, because the action may come after the options it
 * governs. The first error found ends the parsing, and no options are returned with it.
 */
#include "command_line_options.h"

#include <charconv>
#include <set>
#include <string_view>
#include <utility>

#include "exit_codes.h"
#include "help_words.h"
#include "json_fields_help.h"

namespace kv::app {
namespace {

using Action = CommandLineOptions::Action;

// All the words that choose what the program does share the one value Action, so that Take can
// refuse two of them together.
enum class Option { Action, Port, Images, Trace, Quiet, Json, Verify, Wait, Log };

// The longest --wait: a day.
constexpr int kLongestWait = 24 * 60 * 60;
constexpr std::string_view kSerialPrefix = "serial:";

struct OptionWord {
  const char* longName;  // without its dashes
  char shortName;        // 0: none
  Option option;
  Action action = Action::Window;  // for Option::Action
};
// The loops that search this table run to its end and keep the last match, so each long name and
// each letter must appear once. Entries that are not actions keep the default Action::Window,
// which Take does not read for them.
constexpr OptionWord kOptions[] = {
    {"help", 'h', Option::Action, Action::Help},
    {"version", 0, Option::Action, Action::Version},
    {"run", 0, Option::Action, Action::Run},
    {"identify", 0, Option::Action, Action::Identify},
    {"check", 0, Option::Action, Action::Check},
    {"list-ports", 0, Option::Action, Action::ListPorts},
    {"port", 'p', Option::Port},
    {"images", 0, Option::Images},
    {"trace", 0, Option::Trace},
    {"quiet", 'q', Option::Quiet},
    {"json", 0, Option::Json},
    {"verify", 0, Option::Verify},
    {"wait", 0, Option::Wait},
    {"log", 0, Option::Log},
};

// Must agree with Parser::Take, which dereferences the value of exactly these options without
// testing it. An option that needs a value but is missing here would reach Take with none.
bool TakesValue(Option option) {
  return option == Option::Port || option == Option::Images || option == Option::Trace ||
         option == Option::Wait || option == Option::Log;
}

std::string ValueNeeded(Option option) {
  if (option == Option::Port) return "a port number or a device";
  if (option == Option::Wait) return "a number of seconds";
  return "a path";
}

ParsedCommandLine Error(std::string text) { return {std::nullopt, std::move(text)}; }

// Collects the options of one command line: Take once for each option in the order given, then
// Finish once, and only after that are `options` fit to use.
class Parser {
 public:
  // Takes one option with its value, if any; an error text, or empty.
  std::string Take(const OptionWord& word, const std::string& shown,
                   const std::optional<std::string>& value) {
    // Kept by long name, so "-q --quiet" counts as the same option twice. The port is exempt
    // because several instruments may be named; TakePort looks for repeated ports itself.
    if (!given_.insert(word.longName).second && word.option != Option::Port) {
      return "option '" + shown + "' is given twice";
    }
    switch (word.option) {
      case Option::Action:
        // Repeating one action is caught above as given twice, so this reports two different ones,
        // such as --run with --check, each as the user wrote it.
        if (actionWord_) {
          return "options '" + *actionWord_ + "' and '" + shown + "' cannot be combined";
        }
        actionWord_ = shown;
        options.action = word.action;
        return {};
      case Option::Port:
        return TakePort(*value);
      case Option::Images:
      case Option::Trace:
      case Option::Log:
        // "--images=" arrives here with an empty value. It is refused because Finish takes an
        // empty path to mean that the option was not given.
        if (value->empty()) return "option '" + shown + "' needs a path";
        (word.option == Option::Images  ? options.imageDirectory
         : word.option == Option::Trace ? options.tracePath
                                        : options.logPath) = *value;
        return {};
      case Option::Wait:
        return TakeWait(*value);
      case Option::Verify:
        options.verify = true;
        return {};
      case Option::Quiet:
        options.quiet = true;
        return {};
      case Option::Json:
        options.json = true;
        return {};
    }
    return {};
  }

  // Checks the combinations once the action is settled, so "--quiet --run --port 3" passes as well
  // as the other order. Returns the text of the first rule broken, or an empty string when all of
  // them hold.
  std::string Finish() const {
    const bool run = options.action == Action::Run || options.action == Action::Identify;
    const bool portGiven = given_.count("port") != 0;
    const std::string action = actionWord_.value_or("");
    if (run && !portGiven) return "option '" + action + "' needs '--port N'";
    if (!run && portGiven) return "option '--port' goes with '--run' or '--identify'";
    if (!run && options.quiet) return "option '--quiet' goes with '--run' or '--identify'";
    // The window holds a dialogue with the instrument as a run does, so it may be traced; --check
    // and --list-ports may not.
    const bool dialogue = run || options.action == Action::Window;
    if (!dialogue && !options.tracePath.empty()) {
      return "option '--trace' goes with '--run', '--identify' or the window";
    }
    // Identify is left out, since it programs nothing: --images with it is an error and is not
    // silently ignored.
    const bool readsImages = options.action == Action::Run || options.action == Action::Window ||
                             options.action == Action::Check;
    if (!readsImages && !options.imageDirectory.empty()) {
      return "option '--images' goes with '--run', '--check' or the window";
    }
    if (options.action != Action::Run && options.verify) {
      return "option '--verify' goes with '--run'";
    }
    // Asks whether the option was given, where the rules for paths and flags look at the stored
    // value itself.
    if (!run && given_.count("wait") != 0) {
      return "option '--wait' goes with '--run' or '--identify'";
    }
    if (!run && !options.logPath.empty()) {
      return "option '--log' goes with '--run' or '--identify'";
    }
    const bool reports =
        run || options.action == Action::ListPorts || options.action == Action::Check;
    if (!reports && options.json) {
      return "option '--json' goes with '--run', '--identify', '--list-ports' or '--check'";
    }
    return {};
  }

  CommandLineOptions options;

 private:
  // Tries the text as a port number, then as serial:NUMBER, then as a device, and refuses it if
  // none fits. The word is kept as typed beside whichever of the three was recognised.
  std::string TakePort(const std::string& text) {
    PortChoice choice;
    choice.word = text;
    int number = 0;
    // The whole text must be digits for it to count as a number: for "3x" the parse stops at the
    // x, and the text goes on to the other forms. So does a number too large for an int.
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (fault == std::errc() && end == text.data() + text.size()) {
      // A plain number outside the range is refused at once and is not tried as a device name.
      if (number < 1 || number > serial::PortMap::kPortCount) return PortRefusal(text);
      choice.number = number;
    } else if (text.starts_with(kSerialPrefix)) {
      choice.serialNumber = text.substr(kSerialPrefix.size());
      if (choice.serialNumber.empty()) {
        return "option '--port' needs the adapter's serial number after 'serial:'";
      }
    } else if (const auto device = serial::DeviceNamedByUser(text)) {
      choice.device = *device;
    } else {
      return PortRefusal(text);
    }
    // Compares by meaning as well as by word, so "3" and "03" are the same port. The tests for
    // zero and for empty text keep two choices from matching on a field that neither of them has
    // set.
    for (const PortChoice& earlier : options.ports) {
      const bool same =
          earlier.word == text || (choice.number != 0 && earlier.number == choice.number) ||
          (!choice.device.empty() && earlier.device == choice.device) ||
          (!choice.serialNumber.empty() && earlier.serialNumber == choice.serialNumber);
      if (same) return "port '" + text + "' is given twice";
    }
    options.ports.push_back(std::move(choice));
    return {};
  }

  // The text spells out 1 to 8, while the test in TakePort uses serial::PortMap::kPortCount;
  // change the two together.
  static std::string PortRefusal(const std::string& text) {
    return "option '--port' takes a port number from 1 to 8, a device or serial:NUMBER, not '" +
           text + "' (see --help for the devices of 1 to 8)";
  }

  // Accepts 1 to 86400 and nothing after the digits: "0", "10s" and an empty text all get the same
  // refusal.
  std::string TakeWait(const std::string& text) {
    int seconds = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (fault != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > kLongestWait) {
      return "option '--wait' takes a number of seconds from 1 to " + std::to_string(kLongestWait) +
             ", not '" + text + "'";
    }
    options.waitSeconds = seconds;
    return {};
  }

  std::set<std::string> given_;
  std::optional<std::string> actionWord_;
};

}  // namespace

// Expects the words without the program's name, since any word that is neither an option nor an
// option's value is an error.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  Parser parser;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is refused here too, as is every word after "--": the program takes no positional
    // arguments, so "--" can only come last.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      return Error("unexpected argument '" + argument + "'");
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Moves the loop's index on, so the word used as a value is not read again as an option. That
    // word is taken whatever it looks like: "--images --json" names a directory called "--json".
    const auto nextValue = [&]() -> std::optional<std::string> {
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };

    if (argument[1] == '-') {
      // --name, --name=value, --name value
      const auto equals = argument.find('=');
      // For "--port=3" the equals sign is at 6, so 4 characters from position 2 give "port".
      // Without one, npos takes the rest of the word.
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      const std::string shown = "--" + name;
      const OptionWord* word = nullptr;
      for (const OptionWord& candidate : kOptions) {
        if (name == candidate.longName) word = &candidate;
      }
      if (!word) return Error("unknown option '" + shown + "'");
      std::optional<std::string> value;
      // An equals sign counts as a value even with nothing after it, so "--json=" is refused as
      // well.
      if (equals != std::string::npos) {
        if (!TakesValue(word->option)) return Error("option '" + shown + "' takes no value");
        value = argument.substr(equals + 1);
      } else if (TakesValue(word->option)) {
        value = nextValue();
        if (!value) {
          return Error("option '" + shown + "' needs " + ValueNeeded(word->option));
        }
      }
      if (std::string error = parser.Take(*word, shown, value); !error.empty()) return Error(error);
      continue;
    }

    // -x, -xy (combined), -pVALUE, -p VALUE
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const std::string shown = std::string("-") + argument[at];
      const OptionWord* word = nullptr;
      for (const OptionWord& candidate : kOptions) {
        if (candidate.shortName == argument[at]) word = &candidate;
      }
      if (!word) return Error("unknown option '" + shown + "'");
      std::optional<std::string> value;
      if (TakesValue(word->option)) {
        // The rest of the word is the value if there is any, and otherwise the next word: "-p3"
        // and "-p 3" are the same.
        value = at + 1 < argument.size() ? std::optional(argument.substr(at + 1)) : nextValue();
        if (!value) return Error("option '" + shown + "' needs " + ValueNeeded(word->option));
        // Ends the walk after this option, or the characters of the value would be read as further
        // letters.
        at = argument.size();
      }
      if (std::string error = parser.Take(*word, shown, value); !error.empty()) return Error(error);
    }
  }
  // Has to follow the loop: a missing --port, for example, can only be known once every word has
  // been read.
  if (std::string error = parser.Finish(); !error.empty()) return Error(error);
  return {parser.options, {}};
}

std::string UsageText() {
  return R"(Usage: kv7143-upgrade [--images DIR] [--trace FILE]
       kv7143-upgrade --run --port PORT... [--images DIR] [--trace PATH] [--quiet]
                      [--json] [--verify] [--wait SECONDS] [--log FILE]
       kv7143-upgrade --identify --port PORT... [--trace PATH] [--quiet] [--json]
                      [--wait SECONDS] [--log FILE]
       kv7143-upgrade --check [--images DIR] [--json]
       kv7143-upgrade --list-ports [--json] | --help | --version
)";
}

// The fixed text is broken where the image files are named, so that those names come from the
// shared helpers and their paragraphs are laid out to fit. The widths passed there match the text
// around them: 17 is the length of "  --images DIR   ", the column where the other options'
// descriptions start. The port lines come from `ports`, so they show the map the caller passes in.
std::string HelpText(const serial::PortMap& ports) {
  return R"(Usage:
  kv7143-upgrade [--images DIR] [--trace FILE]
      Opens the window (also with no arguments at all).
  kv7143-upgrade --run --port PORT [--images DIR] [--trace FILE] [--quiet]
      Upgrades the instrument on PORT with no window: tells the device it
      opened, what the instrument is and what will be programmed, prints the
      status texts as lines and the progress as a bar on a terminal or as a
      few percentages otherwise, each message that ends the run as "error:"
      (or "note:" when no upgrade is needed) on stderr, and last the outcome
      with the time taken. Ctrl+C or SIGTERM cancels the run as the window's
      Cancel does, and says what state the instrument is left in.
  kv7143-upgrade --run --port PORT --port PORT ... [options]
      Upgrades several instruments at once, each on its own port; one
      failing never stops the others. A terminal shows a row per port;
      otherwise each line starts with its port. Last a table: port, the
      instrument before and after, outcome, exit code and time.
  kv7143-upgrade --identify --port PORT... [--trace PATH] [--quiet] [--json]
      Asks the instrument for its model, software version and chemistry set
      and tells whether an upgrade is due. Never switches it to its loader.
  kv7143-upgrade --check [--images DIR] [--json]
)" +
         HelpParagraph("      ",
                       "Reads " + ImageFileList() +
                           " as an upgrade would and tells what they hold, or the first "
                           "line that would stop a run.",
                       6) +
         R"(  kv7143-upgrade --list-ports [--json]
      Lists ports 1 to 8: device, whether it could be used, and the adapter,
      from what the system knows, without opening any device.
  kv7143-upgrade --help | --version

Options:
  --port PORT, -p PORT
                 a port number from 1 to 8 (see below), a device: a path
                 such as /dev/ttyUSB0 or /dev/serial/by-id/..., and on Windows
                 COM12 or \\.\COM12, or serial:NUMBER, the USB adapter
                 whose serial number is NUMBER (see --list-ports). Once per
                 instrument.
)" +
         HelpParagraph("  --images DIR   ",
                       "where " + ImageFileList() +
                           " are (default: the directory of this program). With --run "
                           "the " +
                           ImageFileCount() +
                           " files are copied when the run starts, so that several "
                           "runs can share one directory.",
                       17) +
         R"(  --trace PATH   writes what ran (command, device, image files with their
                 SHA-256), then every byte sent and received with its time,
                 every state, status text and message, and last the outcome,
                 to FILE as it happens. FILE must be a regular file (or not
                 exist yet), and never an image file or a serial device.
                 With several ports PATH is a directory that holds a trace
                 per port, named after it (port-3.trace).
  --quiet, -q    with --run and --identify: print messages only.
  --json         with --list-ports and --check: one JSON document on stdout;
                 with --run and --identify: JSON Lines on stdout, one event
                 per line, each port's last one its "outcome" (the story
                 then goes to stderr; docs/run-events.schema.json).
  --verify       with --run: after the reset, waits up to 30 s for the new
                 software to answer and identifies it again; exit code 9
                 when it does not report this release's software.
  --wait SECONDS with --run and --identify: waits up to SECONDS for the
                 port's device to appear and an instrument to answer on it.
  --log FILE     with --run and --identify: appends one JSON line per
                 instrument to FILE (time, host, port, adapter, instrument
                 before and after, images, outcome); runs may share FILE.
  --             ends the options.
Short options may be combined (-qp3); no option may be given twice.

Port numbers:
)" + HelpLines(ports.Explained()) +
         R"(
)" + ExitCodesHelp() +
         JsonFieldsHelp();
}

}  // namespace kv::app
