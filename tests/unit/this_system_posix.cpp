/*
 * Gives the tests POSIX device words, a file size and a temporary decimal-comma locale.
 */
#include "this_system.h"

#include <stdlib.h>

#include <clocale>

#include "comma_locale.h"

namespace kv::testing {

DeviceWords DeviceWordsHere() {
  return {"/dev/serial/by-id/usb-adapter", "/dev/serial/by-id/usb-adapter", "ttyUSB0"};
}

// Widened before the shift: 3 << 30 does not fit a 32-bit int.
std::uintmax_t EndlessLineFileSize() { return std::uintmax_t{3} << 30; }

struct CommaNumbers::State {
  kv::test::CommaLocale locale;
  std::string before;
};

CommaNumbers::CommaNumbers() : state_(std::make_unique<State>()) {
  if (state_->locale.Name().empty()) return;
  ::setenv("LOCPATH", state_->locale.Directory().c_str(), 1);
  // Copied at once, since the next setlocale call may overwrite the string returned here.
  state_->before = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, state_->locale.Name().c_str());
}

CommaNumbers::~CommaNumbers() {
  // Without a locale the constructor changed nothing, so there is nothing to restore.
  if (!Asked()) return;
  std::setlocale(LC_NUMERIC, state_->before.c_str());
  ::unsetenv("LOCPATH");
}

std::string CommaNumbers::Unavailable() const {
  return Asked() ? std::string() : "no locale with a decimal comma could be made";
}

bool CommaNumbers::Asked() const { return !state_->locale.Name().empty(); }

}  // namespace kv::testing
