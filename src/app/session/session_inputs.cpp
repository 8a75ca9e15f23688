/*
 * Works out the image directory and a quoted command line from what the user typed.
 */
#include "session_inputs.h"

#include <filesystem>
#include <system_error>

#include "executable_directory.h"
#include "native_paths.h"

namespace kv::app {

std::string ChosenImageDirectory(const std::string& named) {
  if (named.empty()) return image::ExecutableDirectory().value_or("");
  std::error_code error;
  const auto absolute = std::filesystem::absolute(NativePath(named), error);
  // Normalizing works on the text alone, so ".." is removed without following links; on an error
  // the name stays as given.
  return error ? named : PathText(absolute.lexically_normal());
}

std::string CommandText(const std::vector<std::string>& arguments) {
  std::string line = "kv7143-upgrade";
  for (const std::string& word : arguments) {
    // An empty word is not plain: it must appear as '' or it would vanish from the line.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_=+./:,@%") == std::string::npos;
    if (plain) {
      line += " " + word;
      continue;
    }
    std::string quoted = "'";
    // A quote inside single quotes has to close them, be escaped and reopen them: it's becomes
    // 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += " " + quoted + "'";
  }
  return line;
}

}  // namespace kv::app
