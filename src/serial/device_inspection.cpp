#include "device_inspection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#endif

namespace kv::serial {

AccessCheck AccessCheckFor(int error) {
  AccessCheck check;
  check.reason = std::strerror(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      check.verdict = DeviceAccess::Missing;
      break;
    case EACCES:
    case EPERM:
      check.verdict = DeviceAccess::Denied;
      break;
    default:
      // A path too long, a loop of links, a failing file system: no opening
      // could succeed, and none of them means that another program holds it.
      check.verdict = DeviceAccess::Unusable;
      break;
  }
  return check;
}

std::string QtLockFileName(const std::string& device) {
  constexpr std::string_view kDevices = "/dev/";
  std::string name = device.rfind(kDevices, 0) == 0 ? device.substr(kDevices.size()) : device;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

#if defined(_WIN32)

AccessCheck CheckDeviceAccess(const std::string&) { return {}; }

std::optional<AdapterDetails> AdapterDetailsFromSystem(const std::string&, const std::string&) {
  return std::nullopt;
}

// Windows keeps no lock files and tells nothing of a port's holder without
// opening it.
std::optional<DeviceHolder> FindDeviceHolder(const std::string&) { return std::nullopt; }

bool RefusalMeansHeld(const std::string&) { return true; }

DeviceInspection InspectDevice(const std::string& path) { return InspectNode(path); }

// The C runtime's descriptors, as the POSIX branch counts the system's.
int DescriptorShortage() { return 0; }

// A port's name ("COM3") is there when the system knows a device by it.
DeviceInspection InspectNode(const std::string& path) {
  DeviceInspection inspection;
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  const std::string name =
      path.rfind(kDevicePrefix, 0) == 0 ? path.substr(kDevicePrefix.size()) : path;
  char target[1024];
  if (::QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      inspection.node = DeviceInspection::Node::Missing;
    } else {
      inspection.failure = "Windows error " + std::to_string(error);
    }
    return inspection;
  }
  inspection.target = target;
  return inspection;
}

#else

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

bool InThisLogin(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// Whether the group database makes this user a member of `gid`: what the
// next login will have.
bool MemberFromNextLogin(gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
    return false;
  }
  int count = 64;
  std::vector<gid_t> groups;
  for (int attempt = 0; attempt < 4; ++attempt) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      for (const gid_t member : groups) {
        if (member == gid) return true;
      }
      return false;
    }
  }
  return false;
}

// The first line of a small text file, without its line end.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string ProcessName(long long pid) {
#if defined(__linux__)
  if (pid > 0) return FirstLine("/proc/" + std::to_string(pid) + "/comm");
#endif
  (void)pid;
  return {};
}

bool ProcessLives(long long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string Canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string text = resolved;
  std::free(resolved);
  return text;
}

// The directories where Qt and the UUCP convention put lock files, in Qt's
// order, and the temporary directory Qt falls back on.
std::vector<std::string> LockDirectories() {
  std::vector<std::string> directories = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                          "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                          "/var/lock/lockdev", "/run/lock"};
  if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary) {
    directories.emplace_back(temporary);
  }
  return directories;
}

// The names a lock file of `path` may have: Qt's for the path as given and
// for the device it leads to, and the UUCP convention's (the device's last
// name, "LCK..ttyUSB0").
std::vector<std::string> LockFileNames(const std::string& path) {
  const std::string device = Canonical(path);
  std::vector<std::string> names;
  for (const std::string& name : {QtLockFileName(path), QtLockFileName(device),
                                  "LCK.." + device.substr(device.find_last_of('/') + 1)}) {
    bool known = false;
    for (const std::string& seen : names) known = known || seen == name;
    if (!known) names.push_back(name);
  }
  return names;
}

// A lock file names its holder: the process number first (Qt and UUCP alike,
// the latter padded with blanks), then in Qt's the program and the host. A
// lock of a process that has ended holds nothing; one of another host cannot
// be checked and counts.
std::optional<DeviceHolder> ReadLockFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string pidLine, program, host;
  std::getline(in, pidLine);
  std::getline(in, program);
  std::getline(in, host);
  std::istringstream pidText(pidLine);
  long long pid = 0;
  if (!(pidText >> pid) || pid <= 0) return std::nullopt;
  const bool elsewhere = !host.empty() && host != HostName();
  if (!elsewhere && !ProcessLives(pid)) return std::nullopt;
  DeviceHolder holder;
  holder.pid = pid;
  holder.program = program.empty() ? ProcessName(pid) : program;
  holder.lock = file;
  return holder;
}

// Linux lists every lock on a file in /proc/locks by the file's device and
// inode: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF". Lines with "->"
// are processes waiting for a lock, which hold nothing.
std::optional<DeviceHolder> ProcLocksHolder([[maybe_unused]] const std::string& path) {
#if defined(__linux__)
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
#endif
  return std::nullopt;
}

DeviceInspection::Node NodeOf(mode_t mode) {
  using Node = DeviceInspection::Node;
  if (S_ISCHR(mode)) return Node::CharacterDevice;
  if (S_ISBLK(mode)) return Node::BlockDevice;
  if (S_ISREG(mode)) return Node::RegularFile;
  if (S_ISDIR(mode)) return Node::Directory;
  if (S_ISFIFO(mode)) return Node::Fifo;
  if (S_ISSOCK(mode)) return Node::Socket;
  return Node::Other;
}

// Linux: /sys/dev/char/MAJOR:MINOR/subsystem leads to the device's class.
std::string CharacterDeviceClass([[maybe_unused]] dev_t device) {
#if defined(__linux__)
  const std::string link = "/sys/dev/char/" + std::to_string(::major(device)) + ":" +
                           std::to_string(::minor(device)) + "/subsystem";
  const std::string target = Canonical(link);
  if (target == link) return {};
  return target.substr(target.find_last_of('/') + 1);
#else
  return {};
#endif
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

// Linux: /dev/tty is the character device 5:0; it stands for the
// controlling terminal of whoever opens it, and fails for a process without.
bool IsControllingTerminalAlias([[maybe_unused]] dev_t device) {
#if defined(__linux__)
  return ::major(device) == 5 && ::minor(device) == 0;
#else
  return false;
#endif
}

// Linux: the seventh field of /proc/self/stat is the controlling terminal's
// device number, 0 when there is none. Asked there so that nothing is opened.
bool HasControllingTerminal() {
#if defined(__linux__)
  const std::string stat = FirstLine("/proc/self/stat");
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return true;
  std::istringstream fields(stat.substr(end + 1));
  std::string state, parent, group, session;
  long long terminal = 0;
  if (!(fields >> state >> parent >> group >> session >> terminal)) return true;
  return terminal != 0;
#else
  return true;
#endif
}

}  // namespace

AccessCheck CheckDeviceAccess(const std::string& path) {
  // The effective ids, as the opening will use.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return {};
  AccessCheck check = AccessCheckFor(errno);
  struct stat device {};
  if (check.verdict == DeviceAccess::Denied && ::stat(path.c_str(), &device) == 0) {
    check.owner = UserName(device.st_uid);
    check.group = GroupName(device.st_gid);
    check.mode = static_cast<unsigned>(device.st_mode & 07777);
    check.ownedByRoot = device.st_uid == 0;
    check.groupIsRoot = device.st_gid == 0;
    check.groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    check.inGroupFromNextLogin = !InThisLogin(device.st_gid) && MemberFromNextLogin(device.st_gid);
  }
  return check;
}

// Linux: /sys/class/tty/NAME/device leads into the device tree; the USB
// device that holds the port is the first directory above it that has a
// vendor id.
std::optional<AdapterDetails> AdapterDetailsFromSystem(
    [[maybe_unused]] const std::string& device, [[maybe_unused]] const std::string& sysRoot) {
#if defined(__linux__)
  AdapterDetails details;
  const std::string canonical = Canonical(device);
  const std::string name = canonical.substr(canonical.find_last_of('/') + 1);
  if (name.empty()) return details;
  const std::string ttyDevice = sysRoot + "/class/tty/" + name + "/device";
  if (!IsDirectory(ttyDevice)) return details;
  const std::string root = Canonical(sysRoot);
  for (std::string at = Canonical(ttyDevice); at.size() > root.size() && at.rfind(root, 0) == 0;
       at.resize(at.find_last_of('/'))) {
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
#else
  return std::nullopt;
#endif
}

std::optional<DeviceHolder> FindDeviceHolder(const std::string& path) {
  for (const std::string& directory : LockDirectories()) {
    for (const std::string& name : LockFileNames(path)) {
      if (auto holder = ReadLockFile(directory + "/" + name)) return holder;
    }
  }
  return ProcLocksHolder(path);
}

bool RefusalMeansHeld(const std::string& path) { return FindDeviceHolder(path).has_value(); }

DeviceInspection InspectNode(const std::string& path) {
  DeviceInspection inspection;
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) {
    const AccessCheck why = AccessCheckFor(errno);
    if (why.verdict == DeviceAccess::Missing) {
      inspection.node = DeviceInspection::Node::Missing;
    } else {
      inspection.failure = why.reason;
    }
    inspection.access = why;
    return inspection;
  }
  inspection.node = NodeOf(node.st_mode);
  if (const std::string canonical = Canonical(path); canonical != path) {
    inspection.target = canonical;
  }
  if (inspection.node == DeviceInspection::Node::CharacterDevice) {
    inspection.deviceClass = CharacterDeviceClass(node.st_rdev);
    inspection.noControllingTerminal =
        IsControllingTerminalAlias(node.st_rdev) && !HasControllingTerminal();
  }
  inspection.mode = static_cast<unsigned>(node.st_mode & 07777);
  return inspection;
}

DeviceInspection InspectDevice(const std::string& path) {
  DeviceInspection inspection = InspectNode(path);
  if (inspection.node == DeviceInspection::Node::Missing || !inspection.failure.empty()) {
    return inspection;
  }
  struct stat node {};
  if (::stat(path.c_str(), &node) == 0) {
    inspection.owner = UserName(node.st_uid);
    inspection.group = GroupName(node.st_gid);
  }
  inspection.access = CheckDeviceAccess(path);
  inspection.holder = FindDeviceHolder(path);
  return inspection;
}

int DescriptorShortage() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    return 0;
  }
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

#endif

}  // namespace kv::serial
