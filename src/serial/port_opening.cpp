#include "port_opening.h"

#include "serial_errors.h"

namespace kv::serial {
namespace {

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

}  // namespace

void RequireAccess(const std::string& path, const AccessCheck& access) {
  switch (access.verdict) {
    case DeviceAccess::Usable:
      return;
    case DeviceAccess::Missing:
      throw EBadId();
    case DeviceAccess::Denied: {
      const std::string group = access.group.empty() ? "dialout" : access.group;
      throw EAccessDenied(Refusal(path, access.reason) +
                          " This user may not use it: join the group " + group +
                          " that owns the device (sudo adduser $USER " + group +
                          "), then log out and in again; a new group counts from the next login.");
    }
  }
}

void OpenDevice(QSerialPort& port, DeviceLock& lock, const std::string& path) {
  RequireAccess(path, CheckDeviceAccess(path));
  if (lock.Take(path) == DeviceLock::Outcome::HeldElsewhere) throw EAlreadyOpen();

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
    if (error == QSerialPort::PermissionError) throw EAlreadyOpen();
    throw EOpenFailed(Refusal(path, reason));
  }

  // A pseudo-terminal has no DTR line and refuses; that is no reason to fail.
  if (!port.setDataTerminalReady(true)) port.clearError();
  RequestLowLatency(port.handle());
}

}  // namespace kv::serial
