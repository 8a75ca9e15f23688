#pragma once
// The exit codes of the command line, one for each outcome a script must
// tell apart, with what each means, and their order of severity. --help's
// list of them and the manual page's EXIT STATUS
// (packaging/linux/exit_status_entries.cpp) are made from these tables;
// the README says each meaning and the order in these words
// (tests/unit/exit_code_docs_test.cpp holds it to them).
#include <cstddef>
#include <iterator>
#include <string>

namespace kv::app {

enum ExitCode : int {
  // Done: --check (both files would program completely), --list-ports,
  // --help, --version, the window.
  kExitOk = 0,
  // --run: the instrument was programmed; --identify: an upgrade is due.
  kExitProgrammed = kExitOk,
  kExitInternalError = 1,
  kExitUsage = 2,
  kExitNotNeeded = 3,
  kExitRefused = 4,
  kExitNoConnection = 5,
  kExitImageProblem = 6,
  kExitInstrumentFailure = 7,
  kExitCancelled = 8,
  kExitNotVerified = 9,  // --verify: the instrument does not report the new software
};

struct ExitCodeMeaning {
  ExitCode code;
  const char* brief;    // in --help
  const char* meaning;  // in the README and the manual page
};

// Every exit code, in order.
inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitOk, "programmed",
     "programmed (--check: both files would program completely; --identify: an upgrade is due); "
     "--list-ports, --help and --version also end with 0, as does the window"},
    {kExitInternalError, "internal error; output lost",
     "internal error; for --check, --list-ports, --help and --version also output that could "
     "not all be written (a full disk, a closed pipe)"},
    {kExitUsage, "usage error",
     "usage error: an unknown option, a bad value, a trace file that cannot be, or no display "
     "or screen for the window; nothing was opened"},
    {kExitNotNeeded, "no upgrade needed", "no upgrade needed"},
    {kExitRefused, "refused: not a KV/7143, or a factory upgrade is needed",
     "refused: not a KV/7143, or the instrument needs a factory upgrade"},
    {kExitNoConnection, "no connection to the instrument",
     "no connection: the instrument stayed silent, or the port could not be opened or failed"},
    {kExitImageProblem, "image file missing, held, damaged or not copied",
     "an image file is missing, held by another program, damaged or without data, or it could "
     "not be copied; nothing was erased"},
    {kExitInstrumentFailure, "the instrument reported a failure",
     "the instrument reported a failure: an erase, a record, or the checksum verdict"},
    {kExitCancelled, "cancelled (Ctrl+C, SIGTERM, ...)",
     "cancelled (Ctrl+C, SIGTERM, or another signal that would otherwise end the program on the "
     "spot)"},
    {kExitNotVerified, "--verify: the instrument does not report the new software",
     "--verify: the instrument does not report the new software after the upgrade"},
};

namespace exit_codes_detail {
constexpr bool EachInItsPlace() {
  for (std::size_t i = 0; i < std::size(kExitCodes); ++i) {
    if (kExitCodes[i].code != static_cast<int>(i)) return false;
  }
  return true;
}
}  // namespace exit_codes_detail
static_assert(exit_codes_detail::EachInItsPlace(), "kExitCodes: every code, from 0, in order");

// Several instruments end with the code of the most serious outcome, most
// serious first. 0 and 3 (programmed, needs nothing) are no failure there.
inline constexpr ExitCode kExitSeverity[] = {
    kExitInternalError, kExitInstrumentFailure, kExitNotVerified, kExitNoConnection,
    kExitCancelled,     kExitImageProblem,      kExitRefused,     kExitUsage,
};

// The order of kExitSeverity in words: "1, 7, 9, 5, 8, 6, 4, 2".
std::string SeverityOrder();
// The part of --help that lists the exit codes and their severity.
std::string ExitCodesHelp();

}  // namespace kv::app
