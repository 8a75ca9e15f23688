/*
 * Builds the exit code part of the help text from the tables in the header, so a code added there
 * appears here without a change to the loops. The introductions, which name codes by number, are
 * fixed text and must be kept in step by hand.
 */
#include "exit_codes.h"

#include "dialogue_steps.h"
#include "help_words.h"

namespace kv::app {

// kExitOk's meaning, and so --help, README and the manual page, says "both
// files"; --check's own words (check_images.h) too.
static_assert(upgrade::kImageStepCount == 2, "reword \"both files\" for the image files there are");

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
  // The table runs from 0 in order, giving lines such as "  3  no upgrade needed"; a two-digit
  // code would break the column.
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

}  // namespace kv::app
