#include "trace_file_internal.h"

#include <system_error>

#include "native_paths.h"

namespace kv::app::detail {
namespace {

// Where `path` leads, as far as that can be told of a path that is not
// there: the links of the directories on its way followed, "." and ".."
// taken out.
std::filesystem::path Place(const std::string& path) {
  std::error_code error;
  std::filesystem::path place = std::filesystem::weakly_canonical(NativePath(path), error);
  if (error) place = std::filesystem::absolute(NativePath(path), error).lexically_normal();
  return place;
}

}  // namespace

std::string ParentDirectory(const std::string& path) {
  const std::filesystem::path parent = NativePath(path).parent_path();
  return parent.empty() ? std::string(".") : PathText(parent);
}

std::string Untouchable(const std::string& what) {
  return "It is " + what + ", which a trace would overwrite.";
}

std::string OwnStream(const char* which) {
  return std::string("It is where the program's ") + which +
         " goes; the two would write over each other.";
}

std::string MissingOne(const std::string& path, const std::vector<std::string>& untouchable) {
  const std::filesystem::path place = Place(path);
  for (const std::string& other : untouchable) {
    if (SamePlace(place, Place(other))) {
      return "It is " + other + ", which is not there now; a trace must not take its place.";
    }
  }
  return {};
}

}  // namespace kv::app::detail
