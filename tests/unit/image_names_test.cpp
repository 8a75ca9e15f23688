// Files that name the image files as a set (README, the manual page, the
// packages, the scripts that copy them, the benchmarks, tests with literal
// texts) name every one of them: a file that names two of the dialogue's
// image files (kImageSteps) names all. An image file added to the table is
// then reported in each place that lists the others and has not been told,
// which nothing else would find. A file that names only one image is about
// that image and is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;

// What the repository does not hold: build trees, hidden directories, the
// sources of others, and what a package build leaves in debian/.
bool Skipped(const fs::path& directory, const fs::path& root) {
  const std::string name = directory.filename().string();
  const fs::path parent = fs::relative(directory.parent_path(), root);
  if (name.starts_with(".") || name == "third_party") return true;
  if (fs::exists(directory / "CMakeCache.txt")) return true;
  if (parent == "." && (name.starts_with("build") || name.starts_with("obj-") || name == "out")) {
    return true;
  }
  return parent == "debian" && name != "source";
}

struct Shortfall {
  std::string file;     // relative to the root
  std::string missing;  // the image files it does not name, space-separated
};

// Each file under `root` that names two or more of `names` but not all.
std::vector<Shortfall> FilesNamingPartOfTheSet(const fs::path& root,
                                               const std::vector<std::string>& names) {
  std::vector<Shortfall> found;
  fs::recursive_directory_iterator walk(root);
  for (auto entry = fs::begin(walk); entry != fs::end(walk); ++entry) {
    if (entry->is_directory()) {
      if (Skipped(entry->path(), root)) walk.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file()) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find('\0') != std::string::npos) continue;
    std::string missing;
    std::size_t named = 0;
    for (const std::string& name : names) {
      if (text.find(name) != std::string::npos) {
        ++named;
      } else {
        missing += (missing.empty() ? "" : " ") + name;
      }
    }
    if (named >= 2 && !missing.empty()) {
      found.push_back({fs::relative(entry->path(), root).generic_string(), missing});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Shortfall& a, const Shortfall& b) { return a.file < b.file; });
  return found;
}

std::string Describe(const std::vector<Shortfall>& found) {
  std::string text;
  for (const Shortfall& each : found) text += each.file + " does not name " + each.missing + "\n";
  return text;
}

TEST(ImageNames, EveryFileNamingTheImageFilesNamesThemAll) {
  std::vector<std::string> names;
  for (const kv::upgrade::ImageProgramming* image : kv::upgrade::kImageSteps) {
    names.push_back(image->fileName);
  }
  const std::vector<Shortfall> found = FilesNamingPartOfTheSet(KV_SOURCE_ROOT, names);
  EXPECT_TRUE(found.empty()) << Describe(found)
                             << "Each of these lists image files; add the missing ones (a file "
                                "about one image names that one only).";
}

// The check itself, on a tree of its own with a third image file.
TEST(ImageNames, ReportsAFileThatNamesTwoButNotTheThird) {
  const kv::testing::TempDir tree;
  const fs::path root = kv::testing::Utf8Path(tree.Path());
  const auto write = [&](const fs::path& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("README.md", "Copy A.hex and B.hex beside it.\n");
  write("scripts/copy.sh", "cp A.hex B.hex C.hex \"$dir\"\n");
  write("tests/one.cpp", "// A.hex alone\n");
  write("docs/two.md", "B.hex, then C.hex\n");
  write("build-x/CMakeCache.txt", "");
  write("build-x/README.md", "A.hex B.hex\n");
  write(".git/info", "A.hex B.hex\n");
  write("debian/tmp/README", "A.hex B.hex\n");
  write("debian/control", "A.hex B.hex C.hex\n");
  write("data.bin", std::string("A.hex B.hex\0", 12));

  const std::vector<Shortfall> found = FilesNamingPartOfTheSet(root, {"A.hex", "B.hex", "C.hex"});
  EXPECT_EQ(Describe(found),
            "README.md does not name C.hex\n"
            "docs/two.md does not name A.hex\n");
}

}  // namespace
