#include "port_opening.h"

#include "device_inspection.h"
#include "port_reasons.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

// The longest file name most file systems take.
constexpr std::size_t kLongestFileName = 255;

std::string Refusal(const std::string& path, const std::string& reason) {
  // Windows' own texts end in a full stop already; POSIX's do not.
  const bool ended = !reason.empty() && reason.back() == '.';
  return "Cannot open the serial device " + path + ": " + reason + (ended ? "" : ".");
}

void ApplyLineSettings(QSerialPort& port) {
  port.setBaudRate(kBaudRate);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  port.setFlowControl(QSerialPort::HardwareControl);
  port.setReadBufferSize(kReceiveBufferSize);
}

// Qt reports a lock file it cannot take, and an opening the system does not
// permit, as one permission error. Only a holder the system names makes it
// a device held by another program.
[[noreturn]] void ThrowPermissionError(const std::string& path, const std::string& reason) {
  if (RefusalMeansHeld(path)) throw EAlreadyOpen();
  const std::string lockName = QtLockFileName(path);
  if (lockName.size() > kLongestFileName) {
    throw EOpenFailed(
        Refusal(path, "the path is too long to name the lock file that keeps other programs out (" +
                          std::to_string(lockName.size()) + " characters, at most " +
                          std::to_string(kLongestFileName) +
                          "); reach the device through a shorter "
                          "path or link"));
  }
  throw EOpenFailed(Refusal(path, reason));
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
    lock.Release();
    if (error == QSerialPort::DeviceNotFoundError) throw EBadId();
    if (error == QSerialPort::PermissionError) ThrowPermissionError(path, reason);
    throw EOpenFailed(Refusal(path, reason));
  }

  // A pseudo-terminal has no DTR line and refuses; that is no reason to fail.
  if (!port.setDataTerminalReady(true)) port.clearError();
  RequestLowLatency(port.handle());
}

}  // namespace kv::serial
