// The words of the command line: what each form means, and a one-line
// error naming the word at fault for anything else.
#include "command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv::app::CommandLineOptions;
using kv::app::ParseCommandLine;
using Action = CommandLineOptions::Action;

TEST(CommandLineOptions, EachFormIsUnderstood) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    int port;
    std::string images;
    std::string trace;
    bool quiet;
  };
  const Case cases[] = {
      {{}, Action::Window, 0, "", "", false},
      {{"--images", "/srv/x", "--trace", "t.txt"}, Action::Window, 0, "/srv/x", "t.txt", false},
      {{"--run", "--port", "3"}, Action::Run, 3, "", "", false},
      {{"--port=8", "--run", "-q", "--images=d"}, Action::Run, 8, "d", "", true},
      {{"--check", "--images", "d"}, Action::Check, 0, "d", "", false},
      {{"--list-ports"}, Action::ListPorts, 0, "", "", false},
      {{"-h"}, Action::Help, 0, "", "", false},
      {{"--version"}, Action::Version, 0, "", "", false},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action);
    EXPECT_EQ(parsed.options->port, c.port);
    EXPECT_EQ(parsed.options->imageDirectory, c.images);
    EXPECT_EQ(parsed.options->tracePath, c.trace);
    EXPECT_EQ(parsed.options->quiet, c.quiet);
  }
}

TEST(CommandLineOptions, AnythingElseIsOneLineNamingTheWord) {
  struct Case {
    std::vector<std::string> words;
    const char* named;  // a part of the error
  };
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
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.words);
    EXPECT_FALSE(parsed.options) << c.named;
    EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

}  // namespace

namespace {

TEST(CommandLineOptions, JsonGoesWithListPortsAndCheckOnly) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--list-ports", "--json"},
                                                {"--json", "--check", "--images", "d"}}) {
    const auto parsed = ParseCommandLine(words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->json);
  }
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--json"},
                                                {"--run", "--port", "1", "--json"},
                                                {"--version", "--json"},
                                                {"--check", "--json=yes"}}) {
    const auto parsed = ParseCommandLine(words);
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.error.find("'--json'"), std::string::npos) << parsed.error;
  }
}

}  // namespace
