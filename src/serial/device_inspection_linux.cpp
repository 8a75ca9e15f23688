#include "device_inspection.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device_inspection_posix.h"

namespace kv::serial {
namespace {

// The first line of a small text file, without its line end.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::optional<std::uint16_t> HexId(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool IsDirectory(const std::string& path) {
  struct stat node {};
  return ::stat(path.c_str(), &node) == 0 && S_ISDIR(node.st_mode);
}

}  // namespace

std::string detail::ProcessName(long long pid) {
  if (pid > 0) return FirstLine("/proc/" + std::to_string(pid) + "/comm");
  return {};
}

// Linux lists every lock on a file in /proc/locks by the file's device and
// inode: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF". Lines with "->"
// are processes waiting for a lock, which hold nothing.
std::optional<DeviceHolder> detail::HolderOfDeviceLock(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, type, kind, access, pid, file;
    fields >> number >> type;
    if (type == "->") continue;
    fields >> kind >> access >> pid >> file;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major != ::major(node.st_dev) || minor != ::minor(node.st_dev) || inode != node.st_ino) {
      continue;
    }
    const long long holderPid = std::atoll(pid.c_str());
    if (holderPid == ::getpid()) continue;  // this program's own lock
    DeviceHolder holder;
    holder.pid = holderPid > 0 ? holderPid : 0;
    holder.program = ProcessName(holder.pid);
    holder.lock = "flock";
    return holder;
  }
  return std::nullopt;
}

// Linux: /sys/dev/char/MAJOR:MINOR/subsystem leads to the device's class.
std::string detail::CharacterDeviceClass(dev_t device) {
  const std::string link = "/sys/dev/char/" + std::to_string(::major(device)) + ":" +
                           std::to_string(::minor(device)) + "/subsystem";
  const std::string target = Canonical(link);
  if (target == link) return {};
  return target.substr(target.find_last_of('/') + 1);
}

// Linux: /dev/tty is the character device 5:0; it stands for the
// controlling terminal of whoever opens it, and fails for a process without.
bool detail::IsControllingTerminalAlias(dev_t device) {
  return ::major(device) == 5 && ::minor(device) == 0;
}

// Linux: the seventh field of /proc/self/stat is the controlling terminal's
// device number, 0 when there is none. Asked there so that nothing is opened.
bool detail::HasControllingTerminal() {
  const std::string stat = FirstLine("/proc/self/stat");
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return true;
  std::istringstream fields(stat.substr(end + 1));
  std::string state, parent, group, session;
  long long terminal = 0;
  if (!(fields >> state >> parent >> group >> session >> terminal)) return true;
  return terminal != 0;
}

// Linux: /sys/class/tty/NAME/device leads into the device tree; the USB
// device that holds the port is the first directory above it that has a
// vendor id.
std::optional<AdapterDetails> AdapterDetailsFromSystem(const std::string& device,
                                                       const std::string& sysRoot) {
  AdapterDetails details;
  const std::string canonical = detail::Canonical(device);
  const std::string name = canonical.substr(canonical.find_last_of('/') + 1);
  if (name.empty()) return details;
  const std::string ttyDevice = sysRoot + "/class/tty/" + name + "/device";
  if (!IsDirectory(ttyDevice)) return details;
  const std::string root = detail::Canonical(sysRoot);
  for (std::string at = detail::Canonical(ttyDevice);
       at.size() > root.size() && at.rfind(root, 0) == 0; at.resize(at.find_last_of('/'))) {
    const std::string vendor = FirstLine(at + "/idVendor");
    if (vendor.empty()) continue;
    details.description = FirstLine(at + "/product");
    details.manufacturer = FirstLine(at + "/manufacturer");
    details.serialNumber = FirstLine(at + "/serial");
    details.vendorId = HexId(vendor);
    details.productId = HexId(FirstLine(at + "/idProduct"));
    break;
  }
  return details;
}

}  // namespace kv::serial
