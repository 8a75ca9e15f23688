// An image file read through as its phase would read it: what would stop a
// run, and the records a run sends although the instrument may not take them
// as meant.
#include "image_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_fixture.h"

namespace {

using kv::image::AddressRange;
using kv::image::CheckImage;
using kv::image::ImageCheck;
using kv::image::ImageLayout;
using kv::image::ImageWarning;
using kv::testing::kEnd;
using kv::testing::kHeader;
using kv::testing::SRecord;
using kv::testing::TempDir;
using Kind = ImageWarning::Kind;

// The value of the bytes plays no part in these tests, only their number and address. The round
// brackets matter: braces would select the constructor that takes a list of elements.
std::vector<std::uint8_t> Bytes(std::size_t count) {
  return std::vector<std::uint8_t>(count, 0x5A);
}

struct ExpectedWarning {
  Kind kind;
  long long line;
  std::string text;
};

// The ranges are expected in rising order of address, with touching or overlapping ones merged.
// Their end is the address after the last byte, while the warning texts name the last byte itself.
struct WarningCase {
  const char* name;
  ImageLayout layout;
  std::string file;
  std::vector<ExpectedWarning> warnings;
  std::vector<AddressRange> ranges;
};

TEST(CheckImage, WarnsOfRecordsARunSendsThatTheInstrumentMayNotTakeAsMeant) {
  const auto single = ImageLayout::SingleBlock;
  const auto blocks = ImageLayout::Blocks;
  // Worked numbers: 32 bytes from 0xFFFFFFF0 would end at 0x100000010, 16 past the last address,
  // so the range is cut at 2^32, which needs more than 32 bits. The record at 0x1002 lies inside
  // 0x1000-0x1007, written by two records together. Bytes 0x1FFF-0x2000 meet an earlier block in
  // one byte, since overlaps are tracked across blocks. Records that only touch, such as
  // 0x2FFE-0x2FFF before 0x3000, give no warning in whatever order they come. A record without
  // data covers nothing, so the next one at its address is no overlap.
  const WarningCase cases[] = {
      {"a record without data",
       single,
       kHeader + SRecord("S3", 0x10000, {}) + SRecord("S3", 0x10000, {1, 2}) + kEnd,
       {{Kind::NoData, 2, "Line 2: an S3 record without data; a run sends it as it is."}},
       {{0x10000, 0x10002}}},
      {"data past the last address",
       single,
       kHeader + SRecord("S3", 0xFFFFFFF0, Bytes(32)) + kEnd,
       {{Kind::PastLastAddress, 2,
         "Line 2: its 32 data bytes from 0xFFFFFFF0 run 16 bytes past the last address, "
         "0xFFFFFFFF."}},
       {{0xFFFFFFF0, std::uint64_t{1} << 32}}},
      {"a record over bytes written before",
       single,
       kHeader + SRecord("S3", 0x1000, Bytes(4)) + SRecord("S3", 0x1004, Bytes(4)) +
           SRecord("S3", 0x1002, Bytes(4)) + kEnd,
       {{Kind::Overlap, 4,
         "Line 4: it writes 0x00001002-0x00001005, which an earlier record writes already; the "
         "instrument would write that flash twice without an erase."}},
       {{0x1000, 0x1008}}},
      {"blocks over each other",
       blocks,
       kHeader + SRecord("S3", 0x2000, Bytes(2)) + kEnd + SRecord("S3", 0x1FFF, Bytes(2)) + kEnd,
       {{Kind::Overlap, 4,
         "Line 4: it writes 0x00002000-0x00002000, which an earlier record writes already; the "
         "instrument would write that flash twice without an erase."}},
       {{0x1FFF, 0x2002}}},
      {"adjacent and far-apart records",
       blocks,
       kHeader + SRecord("S3", 0x3000, Bytes(2)) + SRecord("S3", 0x1000, Bytes(2)) +
           SRecord("S3", 0x1002, Bytes(2)) + kEnd + SRecord("S3", 0x2FFE, Bytes(2)) + kEnd,
       {},
       {{0x1000, 0x1004}, {0x2FFE, 0x3002}}},
      {"a lone digit before the checksum",
       single,
       kHeader + "S30900001000010203045DC\r\n" + kEnd,
       {{Kind::LoneDigit, 2,
         "Line 2: a lone hex digit stands before the checksum; a run does not send it."}},
       {{0x1000, 0x1004}}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ImageCheck check = CheckImage(dir.Write("image.hex", c.file), c.layout);
    // Warnings leave the outcome at Complete; only a problem that would stop a run changes it.
    ASSERT_EQ(check.outcome, ImageCheck::Outcome::Complete) << check.problem;
    // The sizes are asserted, not just expected, because the loops below index both lists by the
    // expected count.
    ASSERT_EQ(check.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(check.warnings[i].kind, c.warnings[i].kind);
      EXPECT_EQ(check.warnings[i].line, c.warnings[i].line);
      EXPECT_EQ(check.warnings[i].text, c.warnings[i].text);
    }
    EXPECT_EQ(check.warningsLeftOut, 0);
    ASSERT_EQ(check.ranges.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(check.ranges[i].first, c.ranges[i].first);
      EXPECT_EQ(check.ranges[i].end, c.ranges[i].end);
    }
  }
}

TEST(CheckImage, KeepsTenWarningsOfAKindAndCountsTheRest) {
  std::string file = kHeader;
  for (int i = 0; i < 25; ++i) file += SRecord("S3", 0x100, {});
  for (int i = 0; i < 3; ++i) file += SRecord("S3", 0x200, {1});
  TempDir dir;
  const ImageCheck check =
      CheckImage(dir.Write("image.hex", file + kEnd), ImageLayout::SingleBlock);
  ASSERT_EQ(check.outcome, ImageCheck::Outcome::Complete);
  ASSERT_EQ(check.warnings.size(), ImageCheck::kWarningsKept + 2);
  EXPECT_EQ(check.warnings[9].line, 11);
  EXPECT_EQ(check.warnings[10].kind, Kind::Overlap);
  EXPECT_EQ(check.warnings[10].line, 28);
  EXPECT_EQ(check.warningsLeftOut, 15);
}

TEST(CheckImage, ALineTooLongStopsTheRunWithItsNumber) {
  // One text serves three rows because each of them puts its overlong line third, after the header
  // and one other line.
  const std::string tooLong =
      "Line 3: it is longer than any S-record line (more than 517 characters); the file was "
      "not read further.";
  const std::string record = SRecord("S3", 0x1000, {1});
  struct Case {
    const char* name;
    ImageLayout layout;
    std::string file;
    ImageCheck::Outcome outcome;
    std::string problem;
  };
  // Padding is judged by its length before its content: 600 characters after the last block damage
  // the file, while 100 merely end the data. An overlong first line is reported as a bad header
  // instead, with line number 1.
  const Case cases[] = {
      {"a record line", ImageLayout::SingleBlock,
       kHeader + record + "S3" + std::string(600, '0') + "\r\n" + kEnd,
       ImageCheck::Outcome::Damaged, tooLong},
      {"blank padding after the last block", ImageLayout::Blocks,
       kHeader + kEnd + std::string(600, '\x1A'), ImageCheck::Outcome::Damaged, tooLong},
      {"blank padding after a blank line", ImageLayout::Blocks,
       kHeader + "\r\n" + std::string(600, ' ') + "\r\n", ImageCheck::Outcome::Damaged, tooLong},
      {"the header", ImageLayout::Blocks, "S0" + std::string(1000, '1'),
       ImageCheck::Outcome::BadHeader,
       "Line 1: it is longer than any S-record line (more than 517 characters); the file was "
       "not read further."},
      // Short blank padding still ends the chemistry data.
      {"short blank padding", ImageLayout::Blocks,
       kHeader + record + kEnd + std::string(100, '\x1A'), ImageCheck::Outcome::Complete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ImageCheck check = CheckImage(dir.Write("image.hex", c.file), c.layout);
    EXPECT_EQ(check.outcome, c.outcome);
    // The problem text is compared in the Complete row too, where it has to be empty.
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_TRUE(check.warnings.empty());
  }
}

}  // namespace
