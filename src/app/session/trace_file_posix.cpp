#include "trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "trace_file_internal.h"

namespace kv::app {

using namespace detail;

namespace {

std::string KindProblem(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return kDirectory;
  if (S_ISFIFO(info.st_mode)) return "It is a FIFO.";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "It is a device.";
  if (S_ISSOCK(info.st_mode)) return "It is a socket.";
  return kNotRegular;
}

std::string Reason(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return kDenied;
  return std::string(std::strerror(error)) + ".";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The untouchable files, and the program's own output streams where they
// lead to a file (`--trace /dev/stdout > out.txt`, or the same name twice).
std::string ForbiddenOne(const struct stat& info, const std::vector<std::string>& untouchable) {
  for (const std::string& other : untouchable) {
    struct stat otherInfo {};
    if (::stat(other.c_str(), &otherInfo) == 0 && SameFile(otherInfo, info)) {
      return Untouchable(other);
    }
  }
  for (const auto& [stream, which] :
       {std::pair{STDOUT_FILENO, kStandardOutput}, std::pair{STDERR_FILENO, kStandardError}}) {
    struct stat streamInfo {};
    if (::fstat(stream, &streamInfo) == 0 && SameFile(streamInfo, info)) return OwnStream(which);
  }
  return {};
}

// Removes what a refused opening created, unless something else stands
// there by now.
void RemoveCreated(const std::string& path, int fd) {
  struct stat opened {};
  struct stat there {};
  if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &there) == 0 && SameFile(opened, there)) {
    ::unlink(path.c_str());
  }
}

}  // namespace

bool detail::SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b;
}

std::string TracePathProblem(const std::string& path, const std::vector<std::string>& untouchable) {
  if (path.empty()) return kNoPath;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return KindProblem(info);
    return ForbiddenOne(info, untouchable);
  }
  if (errno != ENOENT) return Reason(errno);
  // A link whose target is missing would create its target somewhere else.
  if (::lstat(path.c_str(), &info) == 0) return "It is a link to a file that does not exist.";
  const std::string parent = ParentDirectory(path);
  if (::stat(parent.c_str(), &info) != 0) {
    if (errno == ENOENT) return "The directory " + parent + " does not exist.";
    return Reason(errno);
  }
  if (!S_ISDIR(info.st_mode)) return parent + " is not a directory.";
  return MissingOne(path, untouchable);
}

TraceFileOpening OpenTraceFile(const std::string& path,
                               const std::vector<std::string>& untouchable) {
  if (std::string problem = TracePathProblem(path, untouchable); !problem.empty()) {
    return {nullptr, problem};
  }
  // Not emptied on opening: only once it is known to be a file that may be.
  // O_NONBLOCK keeps a FIFO swapped in meanwhile from holding the open. A
  // file is created only where nothing is, so that a refusal can take back
  // what it made.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
  }
  if (fd < 0) return {nullptr, Reason(errno)};
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = Reason(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = KindProblem(info);
  } else {
    problem = ForbiddenOne(info, untouchable);
  }
  if (problem.empty() && ::ftruncate(fd, 0) != 0) problem = Reason(errno);
  if (problem.empty()) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = problem.empty() ? ::fdopen(fd, "w") : nullptr;
  if (!file) {
    if (problem.empty()) problem = Reason(errno);
    if (created) RemoveCreated(path, fd);
    ::close(fd);
    return {nullptr, problem};
  }
  return {file, {}};
}

}  // namespace kv::app
