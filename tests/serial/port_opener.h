#pragma once
// A port opened by another program, run as another user where the test needs
// one: this test binary started again with --open-port PATH opens PATH as
// port 1 of a ComPort, closes it again and tells on stdout how the opening
// went: "opened", or "refused: " and the error's text, then the line a user
// is given about the port (WhyUnusable).
#include <string>

namespace kv::serial::test {

inline constexpr char kOpenPortOption[] = "--open-port";
inline constexpr char kOpenedLine[] = "opened\n";
inline constexpr char kRefusedPrefix[] = "refused: ";

// The body of the opening process; returns its exit code.
int OpenPortOnce(const std::string& path);

}  // namespace kv::serial::test
