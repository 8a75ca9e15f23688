#pragma once
// What differs between the two programming phases: the application image
// sent after the application erase, the chemistry data after the data erase.
#include <string>

#include "image_check.h"
#include "image_records.h"
#include "upgrade_state.h"

namespace kv::upgrade {

struct PhaseProfile {
  TUpgradeState state;
  const char* statusText;
  const char* fileName;
  const char* cannotOpenPrefix;  // + path + "."
  const char* badHeaderSuffix;   // path + this
  const char* command;
  const char* failureMessage;
  // The application image ends at its S7 record and is verified by the
  // instrument as a whole; the chemistry data holds blocks up to the end of
  // the file.
  image::ImageLayout layout;
};

extern const PhaseProfile kApplicationPhase;
extern const PhaseProfile kChemistryPhase;

// The message a run stops with when `phase`'s image file at `path` cannot be
// read through, as the phase words it; empty for a complete one.
std::string ImageStopMessage(const PhaseProfile& phase, const std::string& path,
                             image::ImageCheck::Outcome outcome);

}  // namespace kv::upgrade
