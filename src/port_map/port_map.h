#pragma once
// How the port numbers 1..8 that the user picks from reach device paths. The
// serial layer's platform piece, kept free of Qt so that each platform's tests
// can run it. Windows' rules are in port_map_windows.cpp; POSIX's in
// port_map_posix.cpp, with the names Linux gives adapters in
// port_map_linux.cpp; port_map.cpp holds what they share.
#include <optional>
#include <string>
#include <vector>

namespace kv::serial {

// A device the user named in place of a port number: POSIX, a path (with a
// slash, e.g. /dev/ttyUSB0 or a /dev/serial/by-id/ link); Windows, COMn or
// \\.\COMn with any n (adapters are often numbered above 8). The device path
// to open, or nullopt when `text` names no device in this platform's way.
std::optional<std::string> DeviceNamedByUser(const std::string& text);

class PortMap {
 public:
  static constexpr int kPortCount = 8;
  // Names the environment variable that overrides the fixed table on POSIX.
  static constexpr char kPortsVariable[] = "KV7143_SERIAL_PORTS";

  // Windows: port n is "\\.\COMn". POSIX: when KV7143_SERIAL_PORTS is set,
  // port n is the n-th entry of its colon-separated list; otherwise the
  // system's fixed table (Linux: ports 1-4 are /dev/ttyUSB0-3 and ports 5-8
  // are /dev/ttyACM0-3).
  static PortMap FromEnvironment();

  // Entry i names the device of port i + 1; an empty entry names none.
  explicit PortMap(std::vector<std::string> devicePaths);

  // The map of one device the user named in place of a number (see
  // DeviceNamedByUser): it is port 1's, and no port number means anything to
  // the user, so messages name it by its path alone.
  static PortMap NamedDevice(std::string devicePath);
  bool Named() const { return named_; }

  // How port numbers lead to devices on this system, for the user.
  static std::string Numbering();

  // The device of `portNumber`, or nullopt when that number names no device
  // (outside 1..kPortCount, past the end of the list, or an empty entry).
  std::optional<std::string> DevicePath(int portNumber) const;

  // How port numbers lead to devices here, for the user: the rule, then
  // each number with its device. Lines end in LF.
  std::string Explained() const;

 private:
  std::vector<std::string> devicePaths_;
  bool named_ = false;
};

}  // namespace kv::serial
