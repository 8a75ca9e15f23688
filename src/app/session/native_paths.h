#pragma once
// Paths as the program holds them: std::string, byte for byte as the system
// gives them on POSIX (a name need not be valid text), UTF-8 on Windows, where
// the system speaks UTF-16 and the ANSI code page would lose characters. A
// platform piece: native_paths_posix.cpp, native_paths_windows.cpp.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::app {

// The program's arguments, without its name, in that form.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The same path for the standard library, and back.
std::filesystem::path NativePath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

}  // namespace kv::app
