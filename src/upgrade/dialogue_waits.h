#pragma once
// Every wait of the dialogue: the longest silence the response timer allows
// in each state before the run ends with the no-connection message. The timer
// restarts at every notification, so each is a limit on silence, not on the
// whole exchange.

namespace kv::upgrade {

// usWaitPrompt, usWaitModel, usWaitChemSet, usEraseApp, usEraseData,
// usReset: the reply to a command, or the next line of an erase.
inline constexpr int kCommandReplyWaitMs = 3000;
// usSwitchMode: the time the instrument is given to restart into its loader.
// Its expiry is the way on, not a failure.
inline constexpr int kLoaderRestartWaitMs = 3000;
// usSwitchMode: how many such waits may pass before the instrument has been
// silent through one whole wait; an instrument that keeps sending that long
// is not restarting, and the run ends as with a silent loader.
inline constexpr int kLoaderRestartWaitsAllowed = 10;
// usWaitLoader: the loader's "Ready" after the wake-up.
inline constexpr int kLoaderReadyWaitMs = 3000;
// usProgramApp, usProgramData: the "OK" to a phase command, a record frame
// or a block's end marker.
inline constexpr int kRecordAckWaitMs = 1000;
// usProgramApp after the application's end marker: the instrument's verdict
// on the checksum of everything it received.
inline constexpr int kChecksumVerdictWaitMs = 15000;

}  // namespace kv::upgrade
