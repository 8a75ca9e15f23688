#pragma once
// The errors of the serial port. Each carries its message text byte for byte:
// callers show the text to the user, and port discovery tells a port held by
// another program from any other failure by finding "ie_Open" in it.
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::serial {

class SerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What marks a port held by another program: of the messages below only
// kAlreadyOpenText contains it.
inline constexpr std::string_view kHeldMarker = "ie_Open";
inline constexpr char kAlreadyOpenText[] = "ie_Open - device already open";
inline constexpr char kBadIdText[] = "ie_BadId - Specified comport doesn't exist";
inline constexpr char kNotOpenText[] = "ie_NOpen - device not open";
inline constexpr char kOutputBufferTooSmallText[] = "Output buffer too small for block";
inline constexpr char kBufferIsEmptyText[] = "Buffer is empty";

// An error whose message is always the same text.
template <const char* kText>
class FixedTextError : public SerialError {
 public:
  FixedTextError() : SerialError(kText) {}
};

// The port number names no device, or its device is not there.
class EBadId : public FixedTextError<kBadIdText> {};
// Sending, taking or flushing while the port is closed.
class ECommNotOpen : public FixedTextError<kNotOpenText> {};
// The device is held by another program (or by another port object).
class EAlreadyOpen : public FixedTextError<kAlreadyOpenText> {};
// A text larger than the free space of the transmit buffer; nothing was queued.
class EOutputBufferTooSmall : public FixedTextError<kOutputBufferTooSmallText> {};
// Taking a byte when none is waiting.
class EBufferIsEmpty : public FixedTextError<kBufferIsEmptyText> {};

// Any other failure to open. Its message never contains "ie_Open", whatever
// the device path or the system's reason say, so that it is never taken for a
// port held by another program.
class EOpenFailed : public SerialError {
 public:
  explicit EOpenFailed(std::string message)
      : SerialError(WithHeldMarkerBroken(std::move(message))) {}

 private:
  // `text` with every "ie_Open" written "ie-Open".
  static std::string WithHeldMarkerBroken(std::string text) {
    for (auto at = text.find(kHeldMarker); at != std::string::npos;
         at = text.find(kHeldMarker, at)) {
      text[at + 2] = '-';
    }
    return text;
  }
};

// The device exists, but this user may not open it.
class EAccessDenied : public EOpenFailed {
 public:
  using EOpenFailed::EOpenFailed;
};

}  // namespace kv::serial
