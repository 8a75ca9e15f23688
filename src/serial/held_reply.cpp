#include "held_reply.h"

#include "line_device.h"

namespace kv::serial {

void HeldReply::WriteTo(QSerialPort& port) {
  if (bytes_.empty()) return;
  std::size_t written = 0;
  if (port.bytesToWrite() == 0) written = WriteWhatFits(port.handle(), bytes_.data(), bytes_.size());
  if (written < bytes_.size()) {
    port.write(bytes_.data() + written, static_cast<qint64>(bytes_.size() - written));
    // Tries the device now rather than on the event loop's next pass.
    port.flush();
  }
  bytes_.clear();
}

}  // namespace kv::serial
