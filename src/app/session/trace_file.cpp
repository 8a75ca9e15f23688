#include "trace_file.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "native_paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kv::app {
namespace {

constexpr char kNoPath[] = "No path was given.";
constexpr char kDirectory[] = "It is a directory.";
constexpr char kNotRegular[] = "It is not a regular file.";
constexpr char kDenied[] = "This user may not write it.";

std::string ParentDirectory(const std::string& path) {
  const std::filesystem::path parent = NativePath(path).parent_path();
  return parent.empty() ? std::string(".") : PathText(parent);
}

std::string Untouchable(const std::string& what) {
  return "It is " + what + ", which a trace would overwrite.";
}

std::string OwnStream(const char* which) {
  return std::string("It is where the program's ") + which +
         " goes; the two would write over each other.";
}

constexpr char kStandardOutput[] = "standard output (stdout)";
constexpr char kStandardError[] = "standard error (stderr)";

// Where `path` leads, as far as that can be told of a path that is not
// there: the links of the directories on its way followed, "." and ".."
// taken out.
std::filesystem::path Place(const std::string& path) {
  std::error_code error;
  std::filesystem::path place = std::filesystem::weakly_canonical(NativePath(path), error);
  if (error) place = std::filesystem::absolute(NativePath(path), error).lexically_normal();
  return place;
}

bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b);

// A trace at a path that is not there yet must not stand where a file or a
// device the program reads or talks to belongs and is missing now (an
// adapter unplugged): as root under /dev, the trace would take the device
// node's place.
std::string MissingOne(const std::string& path, const std::vector<std::string>& untouchable) {
  const std::filesystem::path place = Place(path);
  for (const std::string& other : untouchable) {
    if (SamePlace(place, Place(other))) {
      return "It is " + other + ", which is not there now; a trace must not take its place.";
    }
  }
  return {};
}

}  // namespace

#ifdef _WIN32

namespace {

struct Identity {
  DWORD volume;
  DWORD high;
  DWORD low;
  bool operator==(const Identity&) const = default;
};

std::wstring Wide(const std::string& path) { return NativePath(path).wstring(); }

std::optional<Identity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<Identity> IdentityOf(const std::string& path) {
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto identity = GetFileType(handle) == FILE_TYPE_DISK ? IdentityOf(handle) : std::nullopt;
  CloseHandle(handle);
  return identity;
}

// CON, NUL, COM1 and the like name devices in every directory; "\\.\" paths
// name devices too. None is opened to find out.
bool NamesDevice(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) return true;
  std::wstring stem = NativePath(path).stem().wstring();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == name) return true;
  }
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

std::string ForbiddenOne(const Identity& identity, const std::vector<std::string>& untouchable) {
  for (const std::string& other : untouchable) {
    if (IdentityOf(other) == identity) return Untouchable(other);
  }
  for (const auto& [stream, which] : {std::pair{STD_OUTPUT_HANDLE, kStandardOutput},
                                      std::pair{STD_ERROR_HANDLE, kStandardError}}) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    if (GetFileType(handle) == FILE_TYPE_DISK && IdentityOf(handle) == identity) {
      return OwnStream(which);
    }
  }
  return {};
}

std::wstring Folded(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return text;
}

// Windows' file names are the same in either case.
bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
  return Folded(a) == Folded(b);
}

}  // namespace

std::string TracePathProblem(const std::string& path, const std::vector<std::string>& untouchable) {
  if (path.empty()) return kNoPath;
  if (NamesDevice(path)) return "It names a device.";
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const std::string parent = ParentDirectory(path);
    const DWORD parentAttributes = GetFileAttributesW(Wide(parent).c_str());
    if (parentAttributes == INVALID_FILE_ATTRIBUTES) {
      return "The directory " + parent + " does not exist.";
    }
    if ((parentAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return parent + " is not a directory.";
    return MissingOne(path, untouchable);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kDirectory;
  if (const auto identity = IdentityOf(path)) return ForbiddenOne(*identity, untouchable);
  return kNotRegular;
}

TraceFileOpening OpenTraceFile(const std::string& path,
                               const std::vector<std::string>& untouchable) {
  if (std::string problem = TracePathProblem(path, untouchable); !problem.empty()) {
    return {nullptr, problem};
  }
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {nullptr, kDenied};
    if (error == ERROR_SHARING_VIOLATION) return {nullptr, "Another program holds it open."};
    return {nullptr, "Windows error " + std::to_string(error) + "."};
  }
  // A file this opening made is removed again when it is refused.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  std::string problem;
  const auto identity = GetFileType(handle) == FILE_TYPE_DISK ? IdentityOf(handle) : std::nullopt;
  if (!identity) {
    problem = kNotRegular;
  } else {
    problem = ForbiddenOne(*identity, untouchable);
  }
  if (problem.empty() && !SetEndOfFile(handle)) problem = "It could not be emptied.";
  if (!problem.empty()) {
    CloseHandle(handle);
    if (created) DeleteFileW(Wide(path).c_str());
    return {nullptr, problem};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  std::FILE* file = fd >= 0 ? _fdopen(fd, "w") : nullptr;
  if (!file) {
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(handle);
    }
    return {nullptr, "It could not be opened for writing."};
  }
  return {file, {}};
}

#else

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

bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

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

#endif

}  // namespace kv::app
