#pragma once
#include <cstdint>

namespace kv::upgrade {

// The steps of an upgrade run; the numbers are those held in UpgradeState.
enum TUpgradeState : std::int32_t {
  usIdle = 0,         // no run in progress
  usWaitPrompt = 1,   // bare CR LF sent: which mode is the instrument in?
  usWaitModel = 2,    // "IID" sent: waiting for the identification line
  usWaitChemSet = 3,  // "$PID" sent: waiting for the chemistry set number
  usSwitchMode = 4,   // "$LDR" sent: the instrument restarts into its loader
  usWaitLoader = 5,   // wake-up CR LF sent to the loader: waiting for "Ready"
  usEraseApp = 6,     // "AE" sent: application flash being erased
  usProgramApp = 7,   // "AP" sent: application records being transferred
  usEraseData = 8,    // "DE" sent: chemistry data being erased
  usProgramData = 9,  // "DP" sent: chemistry records being transferred
  usReset = 10,       // "RS" sent: waiting for the reset to be confirmed
};
// The highest state number; every number from usIdle to here is a state
// with its row in the dialogue's table (dialogue_steps.h).
inline constexpr std::int32_t kLastState = usReset;

}  // namespace kv::upgrade
