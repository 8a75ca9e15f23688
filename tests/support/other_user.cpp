/*
 * Prepares a program to be run by another user and finds out whether that user could run it.
 * CopyForUser picks a reachable base directory, copies the program into a new directory there,
 * hands that directory to the user and then checks each library that ldd names. Reaches answers
 * the access questions on the way by walking a path from the root, with Permits judging one node
 * at a time. The first problem found is kept as the obstacle instead of being thrown.
 */
#include "other_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "program_run.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Exactly one class of bits counts: the owner's, else the group's, else the others'. A group
// member is thus refused reading on mode 0604, though strangers may read. With 0750 the group's
// bits are 5, which contain R_OK (4) but not W_OK (2).
bool Permits(const struct stat& node, const OtherUser& user, int mode) {
  if (user.uid == 0) return true;
  const int shift = node.st_uid == user.uid ? 6 : node.st_gid == user.gid ? 3 : 0;
  const int bits = static_cast<int>((node.st_mode >> shift) & 07);
  return (bits & mode) == mode;
}

// A directory for the copy that the user can reach, or empty.
std::string TemporaryBase(const OtherUser& user) {
  std::error_code error;
  const fs::path configured = fs::temp_directory_path(error);
  for (const fs::path& base : {error ? fs::path("/tmp") : configured, fs::path("/tmp")}) {
    // Search permission is enough, as this process makes the directory inside, not the user.
    if (Reaches(user, base.string(), X_OK)) return base.string();
  }
  return {};
}

// The libraries `program` loads, as ldd resolves them; a name that resolves
// to nothing comes as "NAME => not found".
std::vector<std::string> LoadedLibraries(const std::string& program, std::string& failure) {
  const ProgramResult listed = RunProgram({"ldd", program}, ChangedEnvironment({}));
  std::vector<std::string> libraries;
  if (!listed.finished || listed.exitCode != 0) {
    // A program linked statically loads nothing.
    if (listed.out.find("not a dynamic executable") == std::string::npos &&
        listed.err.find("not a dynamic executable") == std::string::npos) {
      // Set only when ldd failed for another reason than a static program; the returned list is
      // empty in both cases.
      failure = "ldd cannot tell which libraries " + program + " loads: " + listed.err;
    }
    return libraries;
  }
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("=> not found") != std::string::npos) {
      libraries.push_back(line.substr(line.find_first_not_of(" \t")));
      continue;
    }
    // "libm.so.6 => /lib/libm.so.6 (0x7f00)" gives "/lib/libm.so.6"; a line without an arrow, as
    // for the dynamic loader, starts with the path itself.
    const std::size_t arrow = line.find("=> ");
    std::string path = arrow == std::string::npos ? line.substr(line.find_first_not_of(" \t"))
                                                  : line.substr(arrow + 3);
    path = path.substr(0, path.find(" ("));
    if (!path.empty() && path.front() == '/') libraries.push_back(path);  // not the vDSO
  }
  return libraries;
}

}  // namespace

std::optional<OtherUser> FindUser(const std::string& name) {
  const passwd* entry = ::getpwnam(name.c_str());
  if (!entry) return std::nullopt;
  return OtherUser{name, entry->pw_uid, entry->pw_gid};
}

bool Reaches(const OtherUser& user, const std::string& path, int mode) {
  std::error_code error;
  // With links resolved first, the walk checks the directories that really lead to the target.
  const fs::path target = fs::canonical(path, error);
  if (error) return false;
  fs::path walked;
  for (const fs::path& part : target) {
    walked /= part;
    struct stat node {};
    if (::stat(walked.c_str(), &node) != 0) return false;
    const bool last = walked == target;
    if (!Permits(node, user, last ? mode : X_OK)) return false;
  }
  return true;
}

CopyForUser::CopyForUser(const std::string& executable, const OtherUser& user) : user_(user) {
  const std::string base = TemporaryBase(user);
  if (base.empty()) {
    obstacle_ = "no temporary directory that user " + user.name + " can reach";
    return;
  }
  std::string pattern = base + "/kv-as-" + user.name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    obstacle_ = "cannot make a directory in " + base;
    return;
  }
  // Stored as soon as the directory exists, so that the destructor removes it after a later
  // failure too.
  directory_ = pattern;
  path_ = directory_ + "/" + fs::path(executable).filename().string();
  std::error_code error;
  fs::copy_file(executable, path_, error);
  // The directory from mkdtemp has mode 0700, so the user can enter only as its owner. The copy
  // keeps its owner; 0755 lets the user read and run it.
  if (error || ::chmod(path_.c_str(), 0755) != 0 ||
      ::chown(directory_.c_str(), user.uid, user.gid) != 0) {
    obstacle_ = "cannot copy " + executable + " to " + directory_ + " for user " + user.name;
    return;
  }
  std::string failure;
  for (const std::string& library : LoadedLibraries(path_, failure)) {
    if (library.front() != '/') {
      obstacle_ = executable + " needs " + library;
    } else if (!Reaches(user, library, R_OK)) {
      obstacle_ = executable + " loads " + library + ", which user " + user.name +
                  " cannot reach; only a program that needs no library of the build tree "
                  "can run as another user";
    }
    if (!obstacle_.empty()) return;
  }
  // Still empty unless ldd itself failed, in which case there were no libraries to loop over.
  obstacle_ = failure;
}

CopyForUser::~CopyForUser() {
  std::error_code ignored;
  if (!directory_.empty()) fs::remove_all(directory_, ignored);
}

}  // namespace kv::test
