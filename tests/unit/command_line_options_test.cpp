// The words of the command line: what each form means, and a one-line
// error naming the word at fault for anything else.
#include "command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "this_system.h"

namespace {

using kv::app::CommandLineOptions;
using kv::app::ParseCommandLine;
using Action = CommandLineOptions::Action;

// A device as this platform's users name one, and the path it is opened by.
const auto [kDeviceWord, kDevicePath, kNoDeviceWord] = kv::testing::DeviceWordsHere();

TEST(CommandLineOptions, EachFormIsUnderstood) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    // 0 when no port is given and also when the port is named by its device; the device field
    // tells the two apart.
    int port;
    std::string images;
    std::string trace;
    bool quiet;
    // This field and the next have defaults, so that rows about neither a device nor JSON can
    // leave them out.
    std::string device = {};
    bool json = false;
  };
  // The rows vary the spelling as well as the meaning: a value may follow its option as the next
  // word, after "=" or stuck to a short letter. In "-qp3" the q takes no value, so p is read as
  // the next option and the rest, 3, is its value.
  const Case cases[] = {
      {{}, Action::Window, 0, "", "", false},
      {{"--images", "/srv/x", "--trace", "t.txt"}, Action::Window, 0, "/srv/x", "t.txt", false},
      {{"--run", "--port", "3"}, Action::Run, 3, "", "", false},
      {{"--port=8", "--run", "-q", "--images=d"}, Action::Run, 8, "d", "", true},
      {{"--check", "--images", "d"}, Action::Check, 0, "d", "", false},
      {{"--list-ports"}, Action::ListPorts, 0, "", "", false},
      {{"-h"}, Action::Help, 0, "", "", false},
      {{"--version"}, Action::Version, 0, "", "", false},
      // Short options combined, a value stuck to its letter, "--" ending the options.
      {{"--run", "-qp3", "--"}, Action::Run, 3, "", "", true},
      {{"--identify", "-p", "2", "--trace", "t"}, Action::Identify, 2, "", "t", false},
      {{"--run", "--port", kDeviceWord}, Action::Run, 0, "", "", false, kDevicePath},
      {{"--identify", "-p" + kDeviceWord, "-q"}, Action::Identify, 0, "", "", true, kDevicePath},
      {{"--check", "--json"}, Action::Check, 0, "", "", false, {}, true},
      {{"--json", "--list-ports"}, Action::ListPorts, 0, "", "", false, {}, true},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.words);
    // Stops the test here on a refusal, since the lines below look inside the options.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action);
    // Without any port there is no front element to read, so an empty list is turned into the 0
    // and the empty device that such rows expect.
    const int number = parsed.options->ports.empty() ? 0 : parsed.options->ports.front().number;
    const std::string device =
        parsed.options->ports.empty() ? std::string() : parsed.options->ports.front().device;
    EXPECT_EQ(number, c.port);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(parsed.options->imageDirectory, c.images);
    EXPECT_EQ(parsed.options->tracePath, c.trace);
    EXPECT_EQ(parsed.options->quiet, c.quiet);
    EXPECT_EQ(parsed.options->json, c.json);
  }
}

// A bench's words: several ports, adapters by serial number, the run's JSON,
// a check of the new software, a wait for the instrument, a record.
TEST(CommandLineOptions, ABenchRunTakesSeveralPortsAndItsOwnOptions) {
  // Numbers, a device and a serial number are mixed on purpose: the checks by index below show
  // that the ports keep the order in which they were typed, whatever their kind.
  const auto parsed =
      ParseCommandLine({"--run", "-p", "3", "-p4", "--port", kDeviceWord, "-p", "serial:FT5XK2AB",
                        "--json", "--verify", "--wait=30", "--log", "bench.jsonl"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const auto& options = *parsed.options;
  // The count must hold before the elements are indexed.
  ASSERT_EQ(options.ports.size(), 4u);
  EXPECT_EQ(options.ports[0].number, 3);
  EXPECT_EQ(options.ports[1].number, 4);
  EXPECT_EQ(options.ports[2].device, kDevicePath);
  EXPECT_EQ(options.ports[3].serialNumber, "FT5XK2AB");
  // The word keeps its "serial:" prefix as typed, while serialNumber holds only what follows it.
  EXPECT_EQ(options.ports[3].word, "serial:FT5XK2AB");
  EXPECT_TRUE(options.json);
  EXPECT_TRUE(options.verify);
  EXPECT_EQ(options.waitSeconds, 30);
  EXPECT_EQ(options.logPath, "bench.jsonl");
}

TEST(CommandLineOptions, AnythingElseIsOneLineNamingTheWord) {
  struct Case {
    std::vector<std::string> words;
    // Only a fragment is compared, so the rest of the wording may change without touching the
    // table, as long as the word at fault is still quoted.
    std::string named;  // a part of the error
  };
  // The refused ports 0 and 9 lie just outside the numbers 1 and 8 that other tests here accept.
  // Repeats are found by meaning and not by spelling: "-p1" with "--port=1" is the same port
  // twice, and "--help" with "-h" the same option twice, named as it was typed last. After "--"
  // even "--run" is a plain argument, and so unexpected.
  const Case cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"extra"}, "'extra'"},
      {{"--run"}, "'--port N'"},
      {{"--run", "--port"}, "'--port'"},
      {{"--run", "--port", "9"}, "not '9'"},
      {{"--run", "--port", "0"}, "not '0'"},
      {{"--run", "--port", "2x"}, "not '2x'"},
      {{"--port", "2"}, "'--port' goes with '--run'"},
      {{"--run", "--check", "--port", "1"}, "'--run' and '--check'"},
      {{"--check", "--trace", "t"}, "'--trace'"},
      {{"--list-ports", "--images", "d"}, "'--images'"},
      {{"--quiet"}, "'--quiet'"},
      {{"--images"}, "'--images' needs a path"},
      {{"--version=1"}, "takes no value"},
      {{"--run", "--port", "1", "--port", "1"}, "port '1' is given twice"},
      {{"--run", "-p1", "--port=1"}, "port '1' is given twice"},
      {{"--run", "-p", kDeviceWord, "-p", kDeviceWord}, "is given twice"},
      {{"--run", "-p", "serial:", "-p2"}, "serial number after 'serial:'"},
      {{"--run", "-p1", "--wait", "0"}, "'--wait' takes a number of seconds"},
      {{"--run", "-p1", "--wait", "5s"}, "not '5s'"},
      {{"--identify", "-p1", "--verify"}, "'--verify' goes with '--run'"},
      {{"--check", "--log", "l"}, "'--log' goes with"},
      {{"--check", "--wait", "3"}, "'--wait' goes with"},
      {{"--run", "--port", "1", "-qq"}, "'-q' is given twice"},
      {{"--help", "-h"}, "'-h' is given twice"},
      {{"--", "--run"}, "unexpected argument '--run'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--run", "--port", kNoDeviceWord}, "not '" + kNoDeviceWord + "'"},
      {{"--identify"}, "'--identify' needs '--port N'"},
      {{"--identify", "--port", "1", "--images", "d"}, "'--images'"},
      {{"--json"}, "'--json' goes with"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.words);
    EXPECT_FALSE(parsed.options) << c.named;
    EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
    // A line break anywhere, even at the end, breaks the one-line rule.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

}  // namespace

namespace {

TEST(CommandLineOptions, JsonGoesWithTheReportsAndTheRuns) {
  // Only the first list spells out its type. The element type of the whole braced list is deduced
  // from it and the others convert to it, so an entry put in front must name the type too.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--list-ports", "--json"},
                                                {"--json", "--check", "--images", "d"},
                                                {"--run", "--port", "1", "--json"},
                                                {"--identify", "-p2", "--json"}}) {
    const auto parsed = ParseCommandLine(words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->json);
  }
  // Refused for different reasons: no action that reports anything, an action that has no JSON
  // form, and a value given to an option that takes none. Each error must still name '--json'.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--json"}, {"--version", "--json"}, {"--check", "--json=yes"}}) {
    const auto parsed = ParseCommandLine(words);
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.error.find("'--json'"), std::string::npos) << parsed.error;
  }
}

}  // namespace
