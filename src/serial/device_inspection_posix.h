#pragma once
// What device_inspection_posix.cpp asks of the system's own file
// (device_inspection_linux.cpp), beyond what POSIX tells, and what it lends
// that file. Not for callers.
#include <sys/types.h>

#include <optional>
#include <string>

#include "device_inspection.h"

namespace kv::serial::detail {

// The name of process `pid`; empty when the system does not tell.
std::string ProcessName(long long pid);

// Another process's lock on the device itself (flock), as the system lists
// the locks it holds; nullopt when none is listed or the system lists none.
std::optional<DeviceHolder> HolderOfDeviceLock(const std::string& path);

// The system's class of the character device `device` ("tty" for
// terminals); empty when the system does not tell.
std::string CharacterDeviceClass(dev_t device);

// Whether `device` stands for the controlling terminal of whoever opens it
// (/dev/tty), and whether this process has one; without, every opening of
// that alias fails. Asked without opening anything.
bool IsControllingTerminalAlias(dev_t device);
bool HasControllingTerminal();

// Where `path` leads, every link followed; `path` itself when that cannot be
// told. From device_inspection_posix.cpp.
std::string Canonical(const std::string& path);

}  // namespace kv::serial::detail
