/*
 * Builds the sentences a user reads about a port that cannot be used, from findings passed in by
 * the caller. WhyUnusable words one report, and NoPortsDetail joins those lines for several.
 * UnusableNode judges a node before an opening, while AccessAdvice picks the remedy for missing
 * rights from the owner, group and mode. No state is kept between calls.
 */
#include "port_reasons.h"

#include <cstdio>

#include "port_map.h"

namespace kv::serial {
namespace {

// The group that serial devices are usually given to.
constexpr char kUsualGroup[] = "dialout";

std::string AdministratorAdvice() {
  return std::string("Ask an administrator to give it to the group ") + kUsualGroup +
         " (for example with a udev rule), then join that group.";
}

// The longest file name most file systems take.
constexpr std::size_t kLongestFileName = 255;

std::string JoinGroupAdvice(const std::string& group) {
  return "This user may not use it: join the group " + group +
         " that owns the device (sudo adduser $USER " + group +
         "), then log out and in again; a new group counts from the next login.";
}

}  // namespace

std::string AccessAdvice(const AccessCheck& access) {
  if (access.group.empty()) {
    // The system did not say who owns it.
    return JoinGroupAdvice(kUsualGroup);
  }
  const std::string ownership = " (owner " + access.owner + ", group " + access.group + ", mode " +
                                ModeText(access.mode) + ").";
  // Joining the group is advised only where the group has access, and never for the group root.
  if (access.groupMayUse && !access.groupIsRoot) {
    // A process keeps the groups it was given at login, so a user already added to the group needs
    // a new login, not another adduser.
    if (access.inGroupFromNextLogin) {
      return "This user is in the group " + access.group +
             " that owns the device, but this login began before it joined: log out and in "
             "again.";
    }
    return JoinGroupAdvice(access.group);
  }
  if (access.ownedByRoot) {
    const std::string who = access.groupIsRoot && access.groupMayUse
                                ? "Only root and members of the group root may open it"
                                : "Only root may open it";
    return who + ownership + " " + AdministratorAdvice();
  }
  return "Only its owner " + access.owner + " may open it" + ownership + " " +
         AdministratorAdvice();
}

std::string ModeText(unsigned mode) {
  // Four octal digits and the terminator take five bytes. The mask drops the file type bits:
  // 020660, a character device, prints as 0660.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string DescribeHolder(const DeviceHolder& holder) {
  std::string text = holder.program.empty() ? "another program" : holder.program;
  // Gathers what is known for the parentheses: pid 1234 with "flock" gives "process 1234; a lock
  // on the device". With neither, the program's name stands alone.
  std::string how;
  if (holder.pid > 0) how = "process " + std::to_string(holder.pid);
  if (!holder.lock.empty()) {
    if (!how.empty()) how += "; ";
    how += holder.lock == "flock" ? "a lock on the device" : "lock file " + holder.lock;
  }
  return how.empty() ? text : text + " (" + how + ")";
}

std::string NodeName(DeviceInspection::Node node) {
  using Node = DeviceInspection::Node;
  // There is no default label, so a compiler can warn when a new kind of node is added without a
  // text.
  switch (node) {
    case Node::Missing:
      return "nothing";
    case Node::CharacterDevice:
      return "a character device";
    case Node::BlockDevice:
      return "a block device";
    case Node::RegularFile:
      return "a regular file";
    case Node::Directory:
      return "a directory";
    case Node::Fifo:
      return "a FIFO";
    case Node::Socket:
      return "a socket";
    case Node::Other:
    case Node::Unknown:
      break;
  }
  return "a device of unknown kind";
}

std::string UnusableNode(const std::string& path, const DeviceInspection& seen) {
  using Node = DeviceInspection::Node;
  // Where only an opening would tell (Windows), nothing is known to stand in the way.
  if (seen.node == Node::Missing || seen.node == Node::Unknown) return {};
  if (seen.node != Node::CharacterDevice) return "not a serial device: " + NodeName(seen.node);
  // An empty class means it could not be told, and the device is let through; only a known class
  // other than tty refuses it.
  if (!seen.deviceClass.empty() && seen.deviceClass != "tty") {
    return "not a serial device: a character device of the class " + seen.deviceClass;
  }
  if (seen.noControllingTerminal) {
    return "it stands for the controlling terminal of the program that opens it, and this one "
           "has none";
  }
  // The limit applies to the lock file's name, not to the path itself: 255 characters still pass,
  // 256 are refused.
  if (const std::string lockName = QtLockFileName(path); lockName.size() > kLongestFileName) {
    return "the path is too long to name the lock file that keeps other programs out (" +
           std::to_string(lockName.size()) + " characters, at most " +
           std::to_string(kLongestFileName) + "); reach the device through a shorter path or link";
  }
  return {};
}

std::string WhyUnusable(const PortReport& report) {
  const std::string port =
      report.number == 0 ? std::string() : "Port " + std::to_string(report.number) + ": ";
  using Status = PortReport::Status;
  // A report without a device is worded as NoDevice whatever its status, since the other texts
  // would have a gap where the name belongs. The call goes only one level deep, because the new
  // report carries NoDevice itself.
  if (report.status != Status::NoDevice && report.device.empty()) {
    return WhyUnusable({report.number, {}, Status::NoDevice, {}, {}, {}});
  }
  switch (report.status) {
    case Status::Free:
    case Status::Present:
      break;
    case Status::NoDevice:
      return port + "no device is set for it. " + PortMap::Numbering();
    case Status::Missing:
      return port + report.device +
             " is not there (is the adapter unplugged?). Plug it in and try again.";
    case Status::Held:
      return port + report.device +
             " is held by another program. Close it there, or pick another port.";
    case Status::Denied:
    case Status::Refused:
      // The opening's own message names the device, the system's reason and,
      // for a user without the right, how to get it.
      return port + report.reason;
  }
  return {};
}

std::string NoPortsDetail(const std::vector<PortReport>& unusable) {
  if (unusable.empty()) {
    return "No device of ports 1 to " + std::to_string(PortMap::kPortCount) +
           " is there. Is the adapter plugged in?";
  }
  std::string detail;
  // A report that is Free or Present yields an empty text and so a blank line; the list is meant
  // for failed ports only.
  for (const PortReport& report : unusable) {
    if (!detail.empty()) detail += '\n';
    detail += WhyUnusable(report);
  }
  return detail;
}

}  // namespace kv::serial
