#pragma once
// What the RTS/CTS handshake tells of an instrument that did not answer. An
// instrument that is off, or a cable without the handshake lines, keeps CTS
// off, and then no byte leaves: the user should hear of that rather than of
// silence alone.
#include <cstddef>
#include <optional>
#include <string>

namespace kv::serial {

// `queuedOutput`: bytes still waiting to be sent, in the port and in the
// device; `clearToSend`: the instrument's CTS line, nullopt when the device
// cannot say (a pseudo-terminal cannot). Empty when neither tells anything.
std::string DiagnoseHandshake(std::size_t queuedOutput, std::optional<bool> clearToSend);

}  // namespace kv::serial
