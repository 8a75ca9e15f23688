#include "command_line_options.h"

#include <charconv>

#include "json_fields_help.h"

namespace kv::app {
namespace {

using Action = CommandLineOptions::Action;

struct ActionWord {
  const char* word;
  Action action;
};
constexpr ActionWord kActions[] = {
    {"--help", Action::Help}, {"-h", Action::Help},       {"--version", Action::Version},
    {"--run", Action::Run},   {"--check", Action::Check}, {"--list-ports", Action::ListPorts},
};

ParsedCommandLine Error(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineOptions options;
  std::optional<std::string> actionWord;
  bool portGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string word = arguments[i];
    std::optional<std::string> value;
    if (const auto equals = word.find('=');
        word.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
    }
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };

    bool isAction = false;
    for (const auto& [name, action] : kActions) {
      if (word != name) continue;
      isAction = true;
      if (value) return Error("option '" + word + "' takes no value");
      if (actionWord && *actionWord != word) {
        return Error("options '" + *actionWord + "' and '" + word + "' cannot be combined");
      }
      actionWord = word;
      options.action = action;
    }
    if (isAction) continue;

    if (word == "--port") {
      const auto text = takeValue();
      if (!text) return Error("option '--port' needs a port number");
      int number = 0;
      const auto [end, fault] = std::from_chars(text->data(), text->data() + text->size(), number);
      if (fault != std::errc() || end != text->data() + text->size() || number < 1 || number > 8) {
        return Error("option '--port' takes a port number from 1 to 8, not '" + *text + "'");
      }
      options.port = number;
      portGiven = true;
    } else if (word == "--images" || word == "--trace") {
      const auto text = takeValue();
      if (!text || text->empty()) return Error("option '" + word + "' needs a path");
      (word == "--images" ? options.imageDirectory : options.tracePath) = *text;
    } else if (word == "--quiet" || word == "-q" || word == "--json") {
      if (value) return Error("option '" + word + "' takes no value");
      (word == "--json" ? options.json : options.quiet) = true;
    } else if (word.rfind("-", 0) == 0) {
      return Error("unknown option '" + word + "'");
    } else {
      return Error("unexpected argument '" + word + "'");
    }
  }

  const bool run = options.action == Action::Run;
  if (run && !portGiven) return Error("option '--run' needs '--port N'");
  if (!run && portGiven) return Error("option '--port' goes with '--run'");
  if (!run && options.quiet) return Error("option '--quiet' goes with '--run'");
  if (options.json && options.action != Action::ListPorts && options.action != Action::Check) {
    return Error("option '--json' goes with '--list-ports' or '--check'");
  }
  const bool dialogue = run || options.action == Action::Window;
  if (!dialogue && !options.tracePath.empty()) {
    return Error("option '--trace' goes with '--run' or the window");
  }
  const bool readsImages = dialogue || options.action == Action::Check;
  if (!readsImages && !options.imageDirectory.empty()) {
    return Error("option '--images' goes with '--run', '--check' or the window");
  }
  return {options, {}};
}

std::string UsageText() {
  return R"(Usage: kv7143-upgrade [--images DIR] [--trace FILE]
       kv7143-upgrade --run --port N [--images DIR] [--trace FILE] [--quiet]
       kv7143-upgrade --check [--images DIR] [--json]
       kv7143-upgrade --list-ports [--json] | --help | --version
)";
}

std::string HelpText() {
  return R"(Usage:
  kv7143-upgrade [--images DIR] [--trace FILE]
      Opens the window (also with no arguments at all).
  kv7143-upgrade --run --port N [--images DIR] [--trace FILE] [--quiet]
      Upgrades the instrument on serial port N (1 to 8) with no window. Status
      texts are printed as lines, the progress as a bar on a terminal or as a
      few percentages otherwise, messages as "warning:" or "error:" on stderr.
      Ctrl+C or SIGTERM cancels the run as the window's Cancel does.
  kv7143-upgrade --check [--images DIR] [--json]
      Reads Appflash.hex and Programs.hex as an upgrade would and tells what
      they hold, or the first line that would stop a run; warns of records a
      run sends that the instrument may not take as meant.
  kv7143-upgrade --list-ports [--json]
      Lists ports 1 to 8: device, whether this user may open it, whether
      another program holds it, and the adapter. Opens no device.
  kv7143-upgrade --help | --version

Options:
  --images DIR   where Appflash.hex and Programs.hex are (default: the
                 directory of this program). With --run the two files are
                 copied when the run starts, so that several runs can share
                 one directory.
  --trace FILE   writes every byte sent and received with its time, every
                 state, status text and message to FILE, as it happens.
  --quiet, -q    with --run: print messages only.
  --json         with --list-ports or --check: one JSON document on stdout
                 (below) in place of the text.

Exit codes (--run; --check uses 0 and 6):
  0  programmed                     5  no connection to the instrument
  1  internal error                 6  image file missing, held or damaged
  2  usage error                    7  the instrument reported a failure
  3  no upgrade needed              8  cancelled (Ctrl+C, SIGTERM)
  4  refused: not a KV/7143, or a factory upgrade is needed
)" + JsonFieldsHelp();
}

}  // namespace kv::app
