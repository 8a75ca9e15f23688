#pragma once
// The bytes of an upgrade dialogue as the line carries them, for the plain
// loop that sets the baseline and for working out the least time a line
// needs for them.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace kv::bench::line {

// Sent to the instrument.
constexpr std::string_view kProbe = "\r\n";  // also the loader's wake-up
constexpr std::string_view kIdentify = "IID\r\n";
constexpr std::string_view kAskChemistrySet = "$PID\r\n";
constexpr std::string_view kEnterLoader = "$LDR\r";
constexpr std::string_view kEraseApplication = "AE\r\n";
constexpr std::string_view kProgramApplication = "AP\r\n";
constexpr std::string_view kEraseData = "DE\r\n";
constexpr std::string_view kProgramData = "DP\r\n";
constexpr std::string_view kReset = "RS\r\n";

// Received from it.
constexpr std::string_view kApplicationPrompt = "?\r\n";
constexpr std::string_view kLoaderReady = "Ready\r\n";
constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kFailed = "Failed\r\n";
constexpr std::string_view kChecksumOk = "Checksum OK\r\n";
constexpr std::string_view kUnitErased = "*\r\n";
// One byte of 0x80 plus the unit count, then CR LF.
constexpr std::size_t kEraseCountLineBytes = 3;

// Silence the upgrade keeps after "$LDR\r" before it wakes the loader.
constexpr std::chrono::milliseconds kLoaderStartWait{3000};

}  // namespace kv::bench::line
