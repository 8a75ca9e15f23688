// Paths with characters beyond ASCII reach the file system as they were
// given, on every platform.
#include "native_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "image_fixture.h"
#include "trace_file.h"

namespace {

using kv::app::NativePath;
using kv::app::OpenTraceFile;
using kv::app::PathText;

TEST(NativePaths, ANameBeyondAsciiIsWrittenAndFoundUnderItself) {
  kv::testing::TempDir dir;
  const std::string name = "caf\xC3\xA9-\xE2\x82\xAC.txt";  // UTF-8 "café-€"
  const std::string path = dir.File(name);
  EXPECT_EQ(PathText(NativePath(path)), path);
  std::FILE* file = OpenTraceFile(path, {}).file;
  ASSERT_NE(file, nullptr);
  std::fputs("trace\n", file);
  std::fclose(file);
  EXPECT_TRUE(std::filesystem::is_regular_file(NativePath(path)));
  EXPECT_EQ(PathText(NativePath(path).filename()), name);
}

}  // namespace
