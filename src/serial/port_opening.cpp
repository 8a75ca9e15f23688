#include "port_opening.h"

#include <cstring>

#include "device_inspection.h"
#include "line_settings.h"
#include "port_reasons.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

std::string Refusal(const std::string& path, const std::string& reason) {
  // Windows' own texts end in a full stop already; POSIX's do not.
  const bool ended = !reason.empty() && reason.back() == '.';
  return "Cannot open the serial device " + path + ": " + reason + (ended ? "" : ".");
}

constexpr QSerialPort::Parity kParity =
    upgrade::kLineParity == upgrade::LineParity::None   ? QSerialPort::NoParity
    : upgrade::kLineParity == upgrade::LineParity::Even ? QSerialPort::EvenParity
                                                        : QSerialPort::OddParity;
// QSerialPort numbers its data bits and whole stop bits as they are.
static_assert(QSerialPort::Data8 == 8 && QSerialPort::OneStop == 1 && QSerialPort::TwoStop == 2);

void ApplyLineSettings(QSerialPort& port) {
  port.setBaudRate(upgrade::kLineBaud);
  port.setDataBits(static_cast<QSerialPort::DataBits>(upgrade::kLineDataBits));
  port.setParity(kParity);
  port.setStopBits(static_cast<QSerialPort::StopBits>(upgrade::kLineStopBits));
  port.setFlowControl(QSerialPort::HardwareControl);
  port.setReadBufferSize(kReceiveBufferSize);
}

// Qt reports a lock file it cannot take, and an opening the system does not
// permit, as one permission error. Only a holder the system names makes it
// a device held by another program; a process out of descriptors is told
// so (`shortage`, see DescriptorShortage), as any other opening would be.
[[noreturn]] void ThrowPermissionError(const std::string& path, const std::string& reason,
                                       int shortage) {
  if (shortage != 0) throw EOpenFailed(Refusal(path, std::strerror(shortage)));
  if (RefusalMeansHeld(path)) throw EAlreadyOpen();
  throw EOpenFailed(Refusal(path, reason));
}

// What keeps a device that is there from being the instrument's port, in
// the words of the list of ports; nothing of it is opened then.
void RequireSerialNode(const std::string& path) {
  if (const std::string reason = UnusableNode(path, InspectNode(path)); !reason.empty()) {
    throw EOpenFailed(Refusal(path, reason));
  }
}

}  // namespace

void RequireAccess(const std::string& path, const AccessCheck& access) {
  switch (access.verdict) {
    case DeviceAccess::Usable:
      return;
    case DeviceAccess::Missing:
      throw EBadId();
    case DeviceAccess::Denied:
      throw EAccessDenied(Refusal(path, access.reason) + " " + AccessAdvice(access));
    case DeviceAccess::Unusable:
      throw EOpenFailed(Refusal(path, access.reason));
  }
}

void OpenDevice(QSerialPort& port, DeviceLock& lock, const std::string& path) {
  RequireAccess(path, CheckDeviceAccess(path));
  RequireSerialNode(path);
  switch (lock.Take(path)) {
    case DeviceLock::Outcome::HeldElsewhere:
      throw EAlreadyOpen();
    case DeviceLock::Outcome::CannotOpen:
      RequireAccess(path, AccessCheckFor(lock.OpenError()));
      break;
    case DeviceLock::Outcome::Taken:
    case DeviceLock::Outcome::NotLockable:
      break;
  }

  port.setPortName(QString::fromStdString(path));
  ApplyLineSettings(port);
  // QSerialPort takes a lock file and exclusive use of the terminal, so a
  // second opening, here or in another program, fails with PermissionError.
  if (!port.open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port.error();
    const std::string reason = port.errorString().toStdString();
    port.clearError();
    if (port.isOpen()) port.close();
    // Asked while the lock still holds its descriptor, as it did when Qt failed.
    const int shortage = DescriptorShortage();
    lock.Release();
    if (error == QSerialPort::DeviceNotFoundError) throw EBadId();
    if (error == QSerialPort::PermissionError) ThrowPermissionError(path, reason, shortage);
    throw EOpenFailed(Refusal(path, reason));
  }

  // A pseudo-terminal has no DTR line and refuses; that is no reason to fail.
  if (!port.setDataTerminalReady(true)) port.clearError();
  RequestLowLatency(port.handle());
}

}  // namespace kv::serial
