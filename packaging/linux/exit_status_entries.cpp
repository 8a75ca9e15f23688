// Prints, from the program's tables of exit codes, what kv7143-upgrade's
// manual page says of them (CMakeLists.txt here): the entries of its EXIT
// STATUS, or with --severity their order of severity.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "exit_codes.h"
#include "help_words.h"

namespace {

// Each code with its meaning, in roff, the options in bold.
std::string ExitStatusRoff() {
  const std::regex option("--([a-z][a-z-]*)");
  const std::regex hyphen("-");
  std::string page;
  for (const kv::app::ExitCodeMeaning& code : kv::app::kExitCodes) {
    std::string meaning = code.meaning;
    meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    // Each option in bold, its hyphens as roff's minus signs.
    std::string text;
    std::size_t done = 0;
    for (auto at = std::sregex_iterator(meaning.begin(), meaning.end(), option);
         at != std::sregex_iterator(); ++at) {
      text += meaning.substr(done, static_cast<std::size_t>(at->position()) - done);
      text += "\\fB" + std::regex_replace(at->str(), hyphen, "\\-") + "\\fR";
      done = static_cast<std::size_t>(at->position() + at->length());
    }
    text += meaning.substr(done) + ".";
    page += (page.empty() ? ".TP 4\n.B " : ".TP\n.B ") + std::to_string(code.code) + "\n" +
            kv::app::HelpParagraph("", text, 0);
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  const bool severity = argc > 1 && std::strcmp(argv[1], "--severity") == 0;
  std::fputs((severity ? kv::app::SeverityOrder() : ExitStatusRoff()).c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
