// What only a POSIX system can put where an image file should be.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hex_reader.h"
#include "image_fixture.h"

namespace {

TEST(OpenHexFile, AFifoOrADeviceIsNoImageFile) {
  // A FIFO would block the open or the reads, a device would never end.
  kv::testing::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo.hex").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.hex").c_str()), 0);
  for (const char* name : {"fifo.hex", "zero.hex"}) {
    kv::image::HexReader reader;
    reader.HexFileName = dir.File(name);
    EXPECT_FALSE(reader.OpenHexFile()) << name;
    EXPECT_EQ(reader.HexFile.Failure(), "It is not a regular file.");
  }
}

}  // namespace
