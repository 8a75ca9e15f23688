// Where the image files are looked for: the running program's directory from
// the system, and the file name joined to it with the system's separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "executable_directory.h"
#include "image_file.h"
#include "image_fixture.h"

namespace {

using kv::image::JoinImagePath;
using kv::testing::Utf8Path;

constexpr bool kWindows = std::filesystem::path::preferred_separator == '\\';

TEST(JoinImagePath, PutsOneSeparatorBetweenDirectoryAndName) {
  struct Case {
    const char* directory;
    const char* path;  // with "Appflash.hex"
  };
  const Case posix[] = {
      {"/opt/kv7143", "/opt/kv7143/Appflash.hex"},
      {"/opt/kv7143/", "/opt/kv7143/Appflash.hex"},
      {"/", "/Appflash.hex"},
      {"relative", "relative/Appflash.hex"},
      {"", ""},  // an unknown directory opens nothing
  };
  const Case windows[] = {
      {"C:\\Upgrade", "C:\\Upgrade\\Appflash.hex"},
      {"C:\\Upgrade\\", "C:\\Upgrade\\Appflash.hex"},
      {"C:\\", "C:\\Appflash.hex"},
      {"C:/Upgrade/", "C:/Upgrade/Appflash.hex"},
      {"\\\\server\\share\\kv", "\\\\server\\share\\kv\\Appflash.hex"},
      {"", ""},
  };
  for (const Case& c : kWindows ? std::span<const Case>(windows) : std::span<const Case>(posix)) {
    EXPECT_EQ(JoinImagePath(c.directory, "Appflash.hex"), c.path) << c.directory;
  }
}

TEST(ExecutableDirectory, IsTheAbsoluteDirectoryThatHoldsThisProgram) {
  const auto directory = kv::image::ExecutableDirectory();
  ASSERT_TRUE(directory);
  EXPECT_TRUE(Utf8Path(*directory).is_absolute()) << *directory;
  EXPECT_NE(directory->back(), '/');
  EXPECT_NE(directory->back(), '\\');
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Utf8Path(JoinImagePath(*directory, KV_TEST_PROGRAM_NAME))))
      << *directory;
}

}  // namespace
