#pragma once
// What the system tells of a device without anyone opening it: whether its
// node is there and what it is, who may open it, whether another program
// holds it, and which adapter it is. Opening a serial device raises its DTR
// and RTS lines, which resets some boards and disturbs a device another
// program uses; the list of ports must not. Plain C++, a platform piece:
// device_inspection_posix.cpp, with what only Linux tells (/proc, /sys) in
// device_inspection_linux.cpp, and device_inspection_windows.cpp;
// device_inspection.cpp holds what they share.
#include <cstdint>
#include <optional>
#include <string>

namespace kv::serial {

enum class DeviceAccess {
  Usable,
  Missing,
  Denied,    // this user may not open it for reading and writing
  Unusable,  // the path cannot be used at all (too long, a loop of links...)
};

struct AccessCheck {
  DeviceAccess verdict = DeviceAccess::Usable;
  std::string reason;  // the system's words when not usable
  // Denied: who owns the device and what that means for this user, when the
  // system tells.
  std::string owner;
  std::string group;
  unsigned mode = 0;  // permission bits, e.g. 0660
  bool ownedByRoot = false;
  bool groupIsRoot = false;
  bool groupMayUse = false;           // the group's permission bits allow reading and writing
  bool inGroupFromNextLogin = false;  // a member of the group, though not in this login
};

// Whether this user may open `path` for reading and writing, asked before
// opening so that a device the user has no rights to is not mistaken for one
// that another program holds. Windows answers Usable and leaves the verdict
// to the opening.
AccessCheck CheckDeviceAccess(const std::string& path);
// The verdict for the system's error number `error` from that question:
// missing, denied, or unusable with the system's reason.
AccessCheck AccessCheckFor(int error);

// What the system tells of an adapter; any of it may be missing.
struct AdapterDetails {
  std::string description;
  std::string manufacturer;
  std::string serialNumber;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// The adapter behind `device` as the system's device tree describes it
// (Linux: /sys under `sysRoot`), following links such as /dev/serial/by-id/...;
// empty details when the tree knows nothing of it. nullopt where the system
// has no such tree to read (Windows, macOS).
std::optional<AdapterDetails> AdapterDetailsFromSystem(const std::string& device,
                                                       const std::string& sysRoot = "/sys");

// A program that holds a device: through a lock file, or a lock on the device.
struct DeviceHolder {
  long long pid = 0;    // 0 when the lock does not tell
  std::string program;  // its name, when known
  std::string lock;     // the lock file's path, or "flock" for a lock on the device
};

// The name Qt gives a device's lock file: "LCK.." and the path after "/dev/",
// each "/" written "_". Longer than a file name may be (255 bytes) when the
// path is long.
std::string QtLockFileName(const std::string& device);

struct DeviceInspection {
  enum class Node {
    Missing,
    CharacterDevice,
    BlockDevice,
    RegularFile,
    Directory,
    Fifo,
    Socket,
    Other,
    Unknown,  // the system does not tell without opening it (Windows)
  };
  Node node = Node::Unknown;
  // The system's reason when the node could not be looked at for another
  // reason than its absence (a path too long, a loop of links).
  std::string failure;
  // Where the path leads when it is a link, or passes through one.
  std::string target;
  // A character device: the system's class of it ("tty" for terminals);
  // empty when the system does not tell.
  std::string deviceClass;
  // The path leads to the alias of a program's controlling terminal
  // (/dev/tty), and this program has none: every opening fails.
  bool noControllingTerminal = false;
  std::optional<unsigned> mode;  // permission bits, e.g. 0660
  std::string owner;
  std::string group;
  AccessCheck access;
  std::optional<DeviceHolder> holder;
};

// Whether an opening that the system refused as not permitted, to a user
// allowed to open the device, was refused because another program holds it:
// Windows gives a port to one program at a time and refuses every other;
// elsewhere only a lock that names its holder says so.
bool RefusalMeansHeld(const std::string& path);

// Looks at `path` without opening it.
DeviceInspection InspectDevice(const std::string& path);
// Only the node: whether it is there, what it is (node, failure, target,
// deviceClass, noControllingTerminal); no owner, rights or holder. For an
// opening, which learns the rest by trying.
DeviceInspection InspectNode(const std::string& path);

// Whether this process has used up the descriptors it may have (EMFILE) or
// the system all it has (ENFILE): the error number then, 0 otherwise. For a
// failure whose own report is vaguer.
int DescriptorShortage();

// The lock that another program holds on `path`: a lock file of Qt or of the
// UUCP convention naming a live process, or a lock on the device itself.
std::optional<DeviceHolder> FindDeviceHolder(const std::string& path);

}  // namespace kv::serial
