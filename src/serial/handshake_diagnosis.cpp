/*
 * Turns two readings of the line, the count of bytes still queued and the state of CTS, into
 * advice for the user, or into an empty string when neither points to a problem.
 */
#include "handshake_diagnosis.h"

namespace kv::serial {
namespace {

constexpr char kCheckCable[] = "Check that the cable connects RTS and CTS (hardware handshake).";

std::string Bytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string DiagnoseHandshake(std::size_t queuedOutput, std::optional<bool> clearToSend) {
  // An unknown CTS does not count as off, so a device that cannot report the line is judged by its
  // queue alone.
  const bool ctsOff = clearToSend.has_value() && !*clearToSend;
  if (ctsOff && queuedOutput > 0) {
    return Bytes(queuedOutput) +
           " could not be sent: the instrument's clear-to-send line (CTS) is off. Check that "
           "the instrument is on. " +
           kCheckCable;
  }
  if (ctsOff) {
    return std::string(
               "The instrument's clear-to-send line (CTS) is off. Check that the "
               "instrument is on. ") +
           kCheckCable;
  }
  if (queuedOutput > 0) {
    return Bytes(queuedOutput) + (queuedOutput == 1 ? " was" : " were") +
           " still waiting to be sent: the line held them back. " + kCheckCable;
  }
  return {};
}

}  // namespace kv::serial
