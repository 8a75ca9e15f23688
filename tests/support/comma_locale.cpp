/*
 * Builds a German UTF-8 locale with localedef in a new temporary directory, once per process, and
 * returns that directory, or an empty string when it cannot be made.
 */
#include "comma_locale.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace kv::testing {

std::string CommaLocaleDirectory() {
  static const std::string directory = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kv7143-locale-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::string();
    const std::string made = pattern + "/" + kCommaLocale;
    const std::string command =
        "localedef -c -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    // The LC_NUMERIC file decides below, not the exit status.
    [[maybe_unused]] const int status = std::system(command.c_str());
    return std::filesystem::exists(made + "/LC_NUMERIC") ? pattern : std::string();
  }();
  return directory;
}

}  // namespace kv::testing
