#pragma once
// Appending whole lines to a file that several programs append to at once (a
// bench's record): each line goes out in one write at the file's end, so
// that lines of different programs never interleave. A platform piece:
// line_append_posix.cpp, line_append_windows.cpp.
#include <string>

namespace kv::app {

// Appends `line` (ending in a line end) to `path`, creating the file if it
// is not there. Empty when the line was written whole; otherwise why not
// (a full disk, say), for a warning.
std::string AppendLine(const std::string& path, const std::string& line);

}  // namespace kv::app
