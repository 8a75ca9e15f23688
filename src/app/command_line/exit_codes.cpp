#include "exit_codes.h"

#include <cctype>
#include <regex>

#include "help_words.h"

namespace kv::app {

std::string SeverityOrder() {
  std::string order;
  for (const ExitCode code : kExitSeverity) {
    order += (order.empty() ? "" : ", ") + std::to_string(code);
  }
  return order;
}

std::string ExitCodesHelp() {
  std::string text =
      "Exit codes (--run; --identify uses 0 when an upgrade is due, 3, 4, 5 and 8;\n"
      "--check uses 0 and 6):\n";
  for (const ExitCodeMeaning& code : kExitCodes) {
    text += "  " + std::to_string(code.code) + "  " + code.brief + "\n";
  }
  return text + HelpParagraph("",
                              "Several ports: 0 when every instrument was programmed or needed "
                              "nothing (--identify: was identified), otherwise the most serious "
                              "code, in this order: " +
                                  SeverityOrder() + ".",
                              0);
}

std::string ExitStatusRoff() {
  const std::regex option("--([a-z][a-z-]*)");
  const std::regex hyphen("-");
  std::string page;
  for (const ExitCodeMeaning& code : kExitCodes) {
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
            HelpParagraph("", text, 0);
  }
  return page;
}

}  // namespace kv::app
