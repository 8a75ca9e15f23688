#pragma once
// Opening the file a trace is written to. The path comes from the user, so it
// is never trusted to be harmless: it must lead to a regular file (or to
// nothing yet, in a directory that exists), and never to a file the program
// reads or a device it talks to, which the trace would otherwise replace. A
// FIFO, a device or a directory is refused without waiting on it. A platform
// piece: trace_file_posix.cpp and trace_file_windows.cpp, with what they
// share in trace_file.cpp.
#include <cstdio>
#include <string>
#include <vector>

namespace kv::app {

struct TraceFileOpening {
  std::FILE* file = nullptr;  // open for writing, emptied; nullptr on refusal
  std::string problem;        // why not, for the user, when file is nullptr
};

// Why `path` cannot take a trace, checked without opening it; empty when it
// can. `untouchable` names files and devices the trace must not be (image
// files, serial devices); one that is not there now is compared by its path,
// so that the trace never takes its place. Nor may the trace be the file
// that the program's stdout or stderr leads to.
std::string TracePathProblem(const std::string& path, const std::vector<std::string>& untouchable);

// Opens `path` for a trace: the checks above, made again on the file opened,
// so that nothing swapped in between is emptied. A file that this opening
// created and then refused is removed again.
TraceFileOpening OpenTraceFile(const std::string& path,
                               const std::vector<std::string>& untouchable);

}  // namespace kv::app
