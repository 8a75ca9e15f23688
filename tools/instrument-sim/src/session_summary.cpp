/*
 * Gives access to the summary's counts by phase and renders the summary as text. Both go through
 * the loader memory table, whose entries hold a name and a pointer to the member with their
 * counts, so lookup and report agree on which counts belong to which memory.
 */
#include "kvsim/session_summary.h"

#include <string>
#include <string_view>

#include "kvsim/loader_memories.h"

namespace kvsim {

const PhaseCounts& SessionSummary::Of(Phase phase) const {
  return this->*LoaderMemoryOf(phase).counts;
}
PhaseCounts& SessionSummary::Of(Phase phase) { return this->*LoaderMemoryOf(phase).counts; }

namespace {

std::string FormatPhase(std::string_view name, const PhaseCounts& counts) {
  return std::string(name) + ": erases " + std::to_string(counts.erases) + ", frames " +
         std::to_string(counts.frames) + " (failed " + std::to_string(counts.failedFrames) +
         "), data bytes " + std::to_string(counts.dataBytes) + ", end markers " +
         std::to_string(counts.markers) + "\n";
}

}  // namespace

std::string FormatSummary(const SessionSummary& summary) {
  std::string out = "commands: " + std::to_string(summary.commands) + "\n";
  // The phase lines follow the order of the table.
  for (const LoaderMemory& memory : kLoaderMemories) {
    out += FormatPhase(memory.name, summary.*memory.counts);
  }
  out += "verdicts:";
  // Quotes keep verdicts that contain spaces apart; without verdicts the line ends at the colon.
  for (const std::string& verdict : summary.verdicts) out += " \"" + verdict + "\"";
  out += "\nreset answered: ";
  out += summary.resetAnswered ? "yes" : "no";
  // The reported version and chemistry set appear only once a restart after the reset was noted,
  // just as the restart line count below is left out at 0.
  if (summary.restartedAfterReset) {
    out += "\nafter the restart: version " + summary.reportedVersion + ", chemistry set " +
           summary.reportedChemistrySet;
  }
  out += "\nfell silent: ";
  out += summary.silent ? "yes" : "no";
  out += "\nlink closed: ";
  out += summary.linkClosed ? "yes" : "no";
  if (summary.restartLines > 0) {
    out += "\nlines sent while restarting: " + std::to_string(summary.restartLines);
  }
  out += "\nviolations: " + std::to_string(summary.violations) + "\n";
  return out;
}

}  // namespace kvsim
