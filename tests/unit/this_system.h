#pragma once
// What the unit tests take from the system they run on, where a shared test
// checks a platform piece with what each system gives it. A platform piece:
// this_system_posix.cpp, this_system_windows.cpp.
#include <cstdint>
#include <memory>
#include <string>

namespace kv::testing {

// A device as this system's users name one on the command line (`word`),
// the path the port opens for it (`path`), and a word that names no device
// here (`notADevice`).
struct DeviceWords {
  std::string word;
  std::string path;
  std::string notADevice;
};
DeviceWords DeviceWordsHere();

// The size of a file that holds one endless line: sparse where the file
// system allows (POSIX: 3 GiB, no disk space taken), small enough to write
// out where it may not (Windows: 64 MiB).
std::uintmax_t EndlessLineFileSize();

// LC_NUMERIC with a decimal comma for as long as it lives, set in this
// process as the program's Qt sets the user's locale; the locale before it
// again afterwards. POSIX makes such a locale (tests/support/comma_locale.h);
// Windows makes none and leaves the C locale.
class CommaNumbers {
 public:
  CommaNumbers();
  ~CommaNumbers();
  CommaNumbers(const CommaNumbers&) = delete;
  CommaNumbers& operator=(const CommaNumbers&) = delete;

  // Why no such locale could be made here, for the test to skip; empty when
  // it was, or when this system makes none.
  std::string Unavailable() const;
  // Whether it was asked of the C library: the test then checks that it
  // took it.
  bool Asked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kv::testing
