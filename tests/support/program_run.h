#pragma once
// A program run to its end with its arguments and environment taken byte for
// byte, its output collected; optionally as another user.
#include <chrono>
#include <string>
#include <vector>

#include "other_user.h"

namespace kv::test {

struct ProgramResult {
  bool finished = false;  // false: it did not end within the limit (and was killed)
  bool crashed = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] the program's path) with exactly the environment
// `environment` ("NAME=value" each). With `user` (root only), as that user,
// with that user's group only, from `directory` (which the user must reach;
// the caller's working directory may be out of reach). Killed at `limit`.
// When the program cannot be started, its exit code is 127 and stderr says why.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const OtherUser* user = nullptr, const std::string& directory = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// In a child between fork and exec: the signals that end or cancel a
// program back at their defaults and unblocked, as a terminal's shell starts
// a command. A runner started with `nohup` or `&` leaves some ignored, which
// the program rightly keeps ignoring. RunProgram does this in its child.
void DefaultSignalsInChild();

// This process's environment with `changes` applied: "NAME=value" replaces
// or adds a variable, "NAME" alone removes it.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes);

}  // namespace kv::test
