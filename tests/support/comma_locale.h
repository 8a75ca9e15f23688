#pragma once
// A locale that writes numbers with a decimal comma, for tests that numbers
// do not depend on the locale. A fresh system has none installed, so it is
// made with localedef (from the `locales` package's sources) into a directory
// of the tests' own, for LOCPATH.
#include <string>

namespace kv::testing {

inline constexpr char kCommaLocale[] = "de_DE.UTF-8";

// The directory to give as LOCPATH with LC_ALL=kCommaLocale; made once per
// test program. Empty when the locale cannot be made.
std::string CommaLocaleDirectory();

}  // namespace kv::testing
