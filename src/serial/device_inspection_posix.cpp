/*
 * Answers questions about a device path from file status, the user and group databases and lock
 * files, so the device itself is never opened. InspectDevice starts from InspectNode and, when the
 * node could be looked at, adds owner, access rights and holder. FindDeviceHolder tries each lock
 * file name in each lock directory before asking for a lock on the device. Nothing is kept between
 * calls, so each answer holds only for the moment it was taken.
 */
#include "device_inspection.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "device_inspection_posix.h"

namespace kv::serial {

using namespace detail;

// realpath allocates the result, so it is freed here once copied. A caller cannot tell a failure
// from a path that was already canonical: both give back `path`.
std::string detail::Canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string text = resolved;
  std::free(resolved);
  return text;
}

namespace {

// The strings of `entry` lie in `buffer`, so the name is copied out on return. A lookup can
// succeed with `found` still null, meaning no such group; that and an error both give the number
// as text.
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
  // The effective group is tested by itself because getgroups need not list it.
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
    // When the array is too small, glibc returns -1 and stores the size needed in `count`, so the
    // next pass fits: with 100 groups, 64 fails and 100 succeeds. The limit of four passes keeps
    // the loop finite.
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

bool ProcessLives(long long pid) {
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
  // belongs to another user. Zero and negative numbers must be kept out, since kill takes them as
  // process groups.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string HostName() {
  char name[256] = {};
  // The last byte stays zero even if a long name is cut off without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The directories where Qt and the UUCP convention put lock files, in Qt's
// order, and the temporary directory Qt falls back on.
std::vector<std::string> LockDirectories() {
  std::vector<std::string> directories = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                          "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                          "/var/lock/lockdev", "/run/lock"};
  // An empty TMPDIR is skipped, or the search would look in the root directory.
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
  // For /dev/ttyUSB0 all three names are "LCK..ttyUSB0" and one is kept. A link
  // /dev/serial/by-id/x to it adds "LCK..serial_by-id_x" in front.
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
  // A file without a host line counts as local, so its process number is checked here.
  const bool elsewhere = !host.empty() && host != HostName();
  if (!elsewhere && !ProcessLives(pid)) return std::nullopt;
  DeviceHolder holder;
  holder.pid = pid;
  holder.program = program.empty() ? ProcessName(pid) : program;
  holder.lock = file;
  return holder;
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

}  // namespace

AccessCheck CheckDeviceAccess(const std::string& path) {
  // The effective ids, as the opening will use.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return {};
  // errno must be read before any other system call can overwrite it.
  AccessCheck check = AccessCheckFor(errno);
  struct stat device {};
  if (check.verdict == DeviceAccess::Denied && ::stat(path.c_str(), &device) == 0) {
    check.owner = UserName(device.st_uid);
    check.group = GroupName(device.st_gid);
    check.mode = static_cast<unsigned>(device.st_mode & 07777);
    check.ownedByRoot = device.st_uid == 0;
    check.groupIsRoot = device.st_gid == 0;
    // Both bits are needed: 0660 passes, while 0640 leaves only the read bit and fails.
    check.groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // True only when the database lists a membership this login has not picked up, as after adding
    // the user to the group without logging in again.
    check.inGroupFromNextLogin = !InThisLogin(device.st_gid) && MemberFromNextLogin(device.st_gid);
  }
  return check;
}

std::optional<DeviceHolder> FindDeviceHolder(const std::string& path) {
  for (const std::string& directory : LockDirectories()) {
    for (const std::string& name : LockFileNames(path)) {
      if (auto holder = ReadLockFile(directory + "/" + name)) return holder;
    }
  }
  return HolderOfDeviceLock(path);
}

bool RefusalMeansHeld(const std::string& path) { return FindDeviceHolder(path).has_value(); }

DeviceInspection InspectNode(const std::string& path) {
  DeviceInspection inspection;
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) {
    // Either `node` becomes Missing or `failure` is filled, never both; InspectDevice tests for
    // both before going on.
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
    // st_rdev is the device the node stands for; st_dev would be the file system holding the node.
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
  // The node may vanish after InspectNode looked at it; owner and group then stay empty.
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
  // Any other reason for failing, such as an absent /dev/null, is no shortage and gives 0.
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

}  // namespace kv::serial
