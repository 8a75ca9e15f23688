/*
 * Decides whether a path may take the trace and opens it as an emptied C stream. TracePathProblem
 * judges the path by name and attributes; OpenTraceFile asks it first, then opens without
 * emptying, repeats the check on the open handle, and only then cuts the file to nothing. Files
 * are compared by volume and file index, not by spelling, so a second name for a protected file is
 * still recognised. Problems travel as text, and an empty string means the path is acceptable.
 */
#include "trace_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

#include "native_paths.h"
#include "trace_file_internal.h"

namespace kv::app {

using namespace detail;

namespace {

// The volume's serial number with the two halves of the file index; two handles lead to the same
// file when all three agree.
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
  // Access 0 asks for the file's metadata alone, so no read or write permission is needed.
  // FILE_FLAG_BACKUP_SEMANTICS lets the call open a directory as well.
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
  // The stem drops directory and extension, so "C:\logs\nul.txt" is compared as "NUL".
  std::wstring stem = NativePath(path).stem().wstring();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == name) return true;
  }
  // "com3.log" gives the stem "COM3": four characters, a known prefix and a digit from 1 to 9,
  // hence a device. "COM10" has five characters and passes.
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

std::string ForbiddenOne(const Identity& identity, const std::vector<std::string>& untouchable) {
  for (const std::string& other : untouchable) {
    // An empty optional never equals an Identity, so a protected path that is missing or cannot be
    // opened matches nothing.
    if (IdentityOf(other) == identity) return Untouchable(other);
  }
  for (const auto& [stream, which] : {std::pair{STD_OUTPUT_HANDLE, kStandardOutput},
                                      std::pair{STD_ERROR_HANDLE, kStandardError}}) {
    const HANDLE handle = GetStdHandle(stream);
    // A process without a console may have no standard handles; those are skipped.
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

}  // namespace

// Windows' file names are the same in either case.
bool detail::SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
  return Folded(a) == Folded(b);
}

std::string TracePathProblem(const std::string& path, const std::vector<std::string>& untouchable) {
  if (path.empty()) return kNoPath;
  if (NamesDevice(path)) return "It names a device.";
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // There is no file to identify here, so the parent directory is judged instead.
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
  // OPEN_ALWAYS keeps an existing file's contents and reports it through GetLastError, which must
  // be read before another call replaces it. Others may read the trace while it is written, but
  // not write or delete it.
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
  // The path may lead elsewhere since the first check, so the handle itself is identified.
  const auto identity = GetFileType(handle) == FILE_TYPE_DISK ? IdentityOf(handle) : std::nullopt;
  if (!identity) {
    problem = kNotRegular;
  } else {
    problem = ForbiddenOne(*identity, untouchable);
  }
  // A fresh handle stands at offset 0, so setting the end there empties the file.
  if (problem.empty() && !SetEndOfFile(handle)) problem = "It could not be emptied.";
  if (!problem.empty()) {
    // The handle does not share deletion, so it has to be closed before DeleteFileW can succeed.
    CloseHandle(handle);
    if (created) DeleteFileW(Wide(path).c_str());
    return {nullptr, problem};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  std::FILE* file = fd >= 0 ? _fdopen(fd, "w") : nullptr;
  if (!file) {
    // Once _open_osfhandle succeeds, the descriptor owns the handle and _close releases both;
    // before that, the handle is still ours to close.
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(handle);
    }
    return {nullptr, "It could not be opened for writing."};
  }
  return {file, {}};
}

}  // namespace kv::app
