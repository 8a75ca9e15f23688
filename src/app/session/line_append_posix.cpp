#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_append.h"

namespace kv::app {

std::string AppendLine(const std::string& path, const std::string& line) {
  const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (file < 0) return std::strerror(errno);
  // O_APPEND moves to the end and writes in one step; a regular file takes
  // a line of this size whole or reports why not.
  const ssize_t written = ::write(file, line.data(), line.size());
  const int error = errno;
  std::string problem;
  if (written < 0) {
    problem = std::strerror(error);
  } else if (static_cast<std::size_t>(written) != line.size()) {
    problem = "only part of the line was written";
  }
  if (::close(file) != 0 && problem.empty()) problem = std::strerror(errno);
  return problem;
}

}  // namespace kv::app
