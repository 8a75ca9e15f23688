#include <windows.h>

#include "line_append.h"
#include "native_paths.h"

namespace kv::app {

std::string AppendLine(const std::string& path, const std::string& line) {
  // With only the right to append, Windows writes every WriteFile at the
  // file's end as one step.
  const HANDLE file = ::CreateFileW(NativePath(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "Windows error " + std::to_string(::GetLastError());
  }
  DWORD written = 0;
  std::string problem;
  if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    problem = "Windows error " + std::to_string(::GetLastError());
  } else if (written != line.size()) {
    problem = "only part of the line was written";
  }
  ::CloseHandle(file);
  return problem;
}

}  // namespace kv::app
