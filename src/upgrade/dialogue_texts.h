#pragma once
// The words of the dialogue with the instrument, byte for byte: what the
// engine sends and the replies its rules look for. The simulated instrument
// keeps its own copy on purpose: it is written from the instrument's side.
#include <cstddef>
#include <cstdint>

namespace kv::upgrade {

// Commands, each answered by one reply (see dialogue_waits.h for how long
// each answer may take).
inline constexpr char kWakeUpCommand[] =
    "\r\n";  // "which mode are you in?", and the loader's wake-up
inline constexpr char kIdentifyCommand[] = "IID\r\n";
inline constexpr char kChemSetCommand[] = "$PID\r\n";
inline constexpr char kLoaderCommand[] = "$LDR\r";  // CR alone: the instrument restarts at once
inline constexpr char kEraseAppCommand[] = "AE\r\n";
inline constexpr char kProgramAppCommand[] = "AP\r\n";
inline constexpr char kEraseDataCommand[] = "DE\r\n";
inline constexpr char kProgramDataCommand[] = "DP\r\n";
inline constexpr char kResetCommand[] = "RS\r\n";
// Sent in place of a record frame at an S7 record.
inline constexpr std::uint8_t kEndMarker = 0x00;

// Replies.
inline constexpr char kPromptReply[] = "?\r\n";     // the application is running
inline constexpr char kReadyReply[] = "Ready\r\n";  // the loader is running
inline constexpr char kOkReply[] = "OK\r\n";        // done; or: send the next record
inline constexpr char kChecksumOkReply[] = "Checksum OK\r\n";
inline constexpr char kUnitErasedLine[] = "*\r\n";
inline constexpr char kEraseFailedLine[] = "Failed\r\n";
// No reply of the dialogue is longer than a line. A reply that reaches this
// length matches no rule; the bytes past it are dropped, so that an instrument
// that never ends its line cannot fill the memory.
inline constexpr std::size_t kLongestReply = 4096;

// The identification line starts with the model.
inline constexpr char kModel[] = "KV/7143";
inline constexpr int kModelLength = 7;

}  // namespace kv::upgrade
