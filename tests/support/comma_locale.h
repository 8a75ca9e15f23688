#pragma once
// A locale whose numbers use a decimal comma and '.' between thousands, made
// for the test where the system has none: a fresh Debian has only C and
// C.UTF-8, and neither the locale sources nor the character maps. Its
// LC_NUMERIC and an ASCII character map are written here and compiled with
// localedef (part of the C library's tools) into a private directory that
// LOCPATH points at, so no package and no root is needed. Name() is empty
// when it could not be made; the test then skips.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kv::test {

class CommaLocale {
 public:
  static constexpr char kName[] = "kv_COMMA";

  CommaLocale() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "kv7143-locale-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    directory_ = pattern;
    const std::string source = directory_ + "/numeric.src";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n";
    // -c: the other categories are missing on purpose.
    const std::string command =
        "localedef -c -i '" + source + "' '" + directory_ + "/" + kName + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status) &&
        std::filesystem::exists(directory_ + "/" + kName + "/LC_NUMERIC")) {
      name_ = kName;
    }
  }
  ~CommaLocale() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Empty when none could be made.
  const std::string& Name() const { return name_; }
  // What LOCPATH must hold for the locale to be found.
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
  std::string name_;
};

}  // namespace kv::test
