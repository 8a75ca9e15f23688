// The trace is read line by line, by people and by tools: every entry is one
// line that starts with its time and its kind, whatever its text holds.
#include "dialogue_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dialogue_texts.h"
#include "image_fixture.h"
#include "run_texts.h"
#include "trace_file.h"
#include "upgrade_state.h"

namespace {

using namespace kv::upgrade;

struct Entry {
  std::string kind;
  std::string text;
};

// Every line but the heading's; a line that is no entry fails the test.
std::vector<Entry> ReadEntries(const std::string& path) {
  static const std::regex kEntry(R"(^ *[0-9]+\.[0-9]{6} (\S+) +(.*)$)");
  std::vector<Entry> entries;
  std::ifstream in(kv::testing::Utf8Path(path), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // On Windows the trace is a text file of CR LF lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    std::smatch match;
    if (!std::regex_match(line, match, kEntry)) {
      ADD_FAILURE() << "not an entry: \"" << line << "\"";
      continue;
    }
    entries.push_back({match[1], match[2]});
  }
  return entries;
}

// A text whose line ends are CR LF pairs, as the trace writes it.
std::string WithEscapedLineEnds(std::string text) {
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "\\r\\n");
  }
  return text;
}

TEST(DialogueTrace, AMessageWithLineBreaksStaysOnOneLineWithItsTimeAndKind) {
  kv::testing::TempDir dir;
  const std::string path = dir.File("trace.txt");
  const std::string lfOnly = "first\nsecond\n";
  {
    kv::app::DialogueTrace trace(kv::app::OpenTraceFile(path, {}).file, path);
    int state = usWaitPrompt;
    trace.currentState = [&state] { return state; };
    trace.Sent(kWakeUpCommand, false);
    trace.EndOfEvent();
    trace.Note("warning", kNoConnectionMessage);
    trace.Note("status", lfOnly);
    state = usIdle;
    trace.Note("event", "Start");
  }
  const std::vector<Entry> entries = ReadEntries(path);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].kind, "state");
  EXPECT_EQ(entries[1].kind, "sent");
  EXPECT_EQ(entries[1].text, "\"\\r\\n\"");
  EXPECT_EQ(entries[2].kind, "warning");
  EXPECT_EQ(entries[2].text, WithEscapedLineEnds(kNoConnectionMessage));
  EXPECT_EQ(entries[3].kind, "status");
  EXPECT_EQ(entries[3].text, "first\\nsecond\\n");
  EXPECT_EQ(entries[4].kind, "state");
  EXPECT_EQ(entries[5].kind, "event");
}

}  // namespace
