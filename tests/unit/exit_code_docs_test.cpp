// The README's table of exit codes and the manual page's EXIT STATUS (made
// by the build from the table) give the codes of exit_codes.h, each with its
// meaning in the table's words, and both the order of severity: a code
// added, dropped or reworded in the table and not in the README, or a page
// made wrong, fails here.
// Markup is left out of the comparison (the README's backticks, the page's
// fonts and escapes), and so are a capital first letter and a closing full
// stop.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exit_codes.h"

namespace {

using Meanings = std::map<int, std::string>;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Plain(std::string text) {
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Meanings Table() {
  Meanings meanings;
  for (const auto& code : kv::app::kExitCodes) meanings[code.code] = code.meaning;
  return meanings;
}

// "| 3 | no upgrade needed |" under "| Exit code | Meaning |".
Meanings ReadmeMeanings(const std::string& readme) {
  Meanings meanings;
  bool inTable = false;
  const std::regex row(R"(^\| (\d+) \| (.*) \|$)");
  for (const std::string& line : Lines(readme)) {
    if (line.rfind("| Exit code | Meaning |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.empty() || line[0] != '|') break;
    std::smatch match;
    if (!std::regex_match(line, match, row)) continue;  // the rule under the heading
    meanings[std::stoi(match.str(1))] =
        Plain(std::regex_replace(match.str(2), std::regex("`"), ""));
  }
  return meanings;
}

// The words of a roff macro line's arguments: quoted ones whole, without
// their quotes.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> words;
  const std::regex word(R"re("([^"]*)"|(\S+))re");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), word); at != std::sregex_iterator();
       ++at) {
    words.push_back((*at)[1].matched ? at->str(1) : at->str(2));
  }
  return words;
}

// One line of the page as text: a font macro's arguments (alternating fonts
// run them together, one font puts spaces between), or the line itself.
std::string LineText(const std::string& line) {
  std::smatch macro;
  if (!std::regex_match(line, macro, std::regex(R"(^\.([BIR]{1,2})(?: (.*))?$)"))) return line;
  const std::vector<std::string> words = Arguments(macro.str(2));
  const char* between = macro.str(1).size() == 1 ? " " : "";
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i ? between : "") + words[i];
  return text;
}

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> escapes[] = {{R"(\\-)", "-"},      {R"(\\\(lq)", "\""},
                                                         {R"(\\\(rq)", "\""},  {R"(\\&)", ""},
                                                         {R"(\\f[BIRP])", ""}, {R"(\\e)", "\\"}};
  for (const auto& [escape, plain] : escapes) {
    text = std::regex_replace(text, std::regex(escape), plain);
  }
  return text;
}

// ".TP" then ".B 3" then the meaning, up to the next paragraph or section.
Meanings PageMeanings(const std::string& page) {
  Meanings meanings;
  const std::vector<std::string> lines = Lines(page);
  bool inSection = false;
  std::optional<int> code;
  std::string text;
  const auto finish = [&] {
    if (code) meanings[*code] = Plain(Unescaped(text));
    code.reset();
    text.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".SH", 0) == 0) {
      finish();
      inSection = line == ".SH EXIT STATUS";
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(".TP", 0) == 0 || line.rfind(".PP", 0) == 0) {
      finish();
      std::smatch number;
      if (line.rfind(".TP", 0) == 0 && i + 1 < lines.size() &&
          std::regex_match(lines[i + 1], number, std::regex(R"(^\.B (\d+)$)"))) {
        code = std::stoi(number.str(1));
        ++i;
      }
      continue;
    }
    if (code) text += (text.empty() ? "" : " ") + LineText(line);
  }
  finish();
  return meanings;
}

// Each code of the table with its meaning in `written`, and no other code.
void ExpectTheTable(const Meanings& written, const std::string& where) {
  const Meanings table = Table();
  for (const auto& [code, meaning] : table) {
    const auto found = written.find(code);
    if (found == written.end()) {
      ADD_FAILURE() << where << " lacks exit code " << code << ": " << meaning;
      continue;
    }
    EXPECT_EQ(found->second, meaning) << where << ", exit code " << code;
  }
  for (const auto& [code, meaning] : written) {
    EXPECT_TRUE(table.contains(code))
        << where << " has exit code " << code << ", which the program does not know: " << meaning;
  }
}

TEST(ExitCodeDocs, TheReadmeGivesEachCodeWithItsMeaning) {
  const Meanings readme = ReadmeMeanings(ReadFile(KV_README));
  ASSERT_FALSE(readme.empty()) << "no table of exit codes in " << KV_README;
  ExpectTheTable(readme, KV_README);
}

TEST(ExitCodeDocs, TheManualPageGivesEachCodeWithItsMeaning) {
  const Meanings page = PageMeanings(ReadFile(KV_MANUAL_PAGE));
  ASSERT_FALSE(page.empty()) << "no EXIT STATUS entries in " << KV_MANUAL_PAGE;
  ExpectTheTable(page, KV_MANUAL_PAGE);
}

// "the most serious one's, in this order: 1, 7, ..." where several
// instruments are told of.
TEST(ExitCodeDocs, TheReadmeAndTheManualPageGiveTheOrderOfSeverity) {
  const std::regex order(R"(most serious one's, in (?:this|the) order:? ([0-9, ]+)\.)");
  for (const char* path : {KV_README, KV_MANUAL_PAGE}) {
    const std::string text = std::regex_replace(ReadFile(path), std::regex("\\s+"), " ");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(text, said, order)) << "no order of severity in " << path;
    EXPECT_EQ(said.str(1), kv::app::SeverityOrder()) << path;
  }
}

}  // namespace
