#pragma once
// What trace_file.cpp shares with each platform's trace_file_<platform>.cpp:
// the words of a refusal, and the checks that need no system call. Not for
// callers.
#include <filesystem>
#include <string>
#include <vector>

namespace kv::app::detail {

inline constexpr char kNoPath[] = "No path was given.";
inline constexpr char kDirectory[] = "It is a directory.";
inline constexpr char kNotRegular[] = "It is not a regular file.";
inline constexpr char kDenied[] = "This user may not write it.";
inline constexpr char kStandardOutput[] = "standard output (stdout)";
inline constexpr char kStandardError[] = "standard error (stderr)";

// The directory `path` lies in; "." for a bare name.
std::string ParentDirectory(const std::string& path);

// The refusal of a trace that would be `what`, a file or device the program
// reads or talks to.
std::string Untouchable(const std::string& what);

// The refusal of a trace that would be the file the program's `which`
// (kStandardOutput, kStandardError) leads to.
std::string OwnStream(const char* which);

// A trace at a path that is not there yet must not stand where a file or a
// device the program reads or talks to belongs and is missing now (an
// adapter unplugged): as root under /dev, the trace would take the device
// node's place. The refusal, or empty.
std::string MissingOne(const std::string& path, const std::vector<std::string>& untouchable);

// Whether two places name the same file by this system's rules for names.
// Each platform's own.
bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kv::app::detail
