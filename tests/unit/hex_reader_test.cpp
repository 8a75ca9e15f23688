#include "hex_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_file.h"
#include "image_fixture.h"
#include "image_records.h"
#include "other_holder.h"
#include "this_system.h"

namespace {

using kv::image::HexReader;
using kv::image::ImageFile;
using kv::image::kLongestRecordLine;
using kv::image::LineFault;
using kv::testing::kEnd;
using kv::testing::kHeader;
using kv::testing::OtherCouldRead;
using kv::testing::OtherHolder;
using kv::testing::SRecord;
using kv::testing::TempDir;

struct ParseCase {
  const char* line;
  const char* type;  // "" when the line fails
  const char* count;
  const char* address;
  const char* data;
  const char* checksum;
};

TEST(ParseHexLine, CutsFieldsAndChecksTheChecksum) {
  const ParseCase cases[] = {
      {"S00600004844521B\r\n", "S0", "06", "00004844", "52", "1B"},
      {"S3090000100001020304DC\r\n", "S3", "09", "00001000", "01020304", "DC"},
      {"S70500000000FA\r\n", "S7", "05", "00000000", "", "FA"},
      // LF alone shifts the checksum field one character early.
      {"S3090000100001020304DC\n", "", "09", "00001000", "0102030", "4D"},
      {"S3090000100001020304dc\r\n", "", "09", "00001000", "01020304", "dc"},
      // The check passes; the type is left for the phase to refuse.
      {"s3090000100001020304DC\r\n", "s3", "09", "00001000", "01020304", "DC"},
      // Lower-case data digits could pass a check made of wrapped digit
      // values; they fail here instead of turning into wrong bytes.
      {"S306000000000aCF\r\n", "", "06", "00000000", "0a", "CF"},
      {"\r\n", "", "", "", "", "\r\n"},
      {"\n", "", "", "", "", "\n"},
      {"", "", "", "", "", ""},
      // The checksum matches, but the count byte says no byte follows.
      {"S300FF\r\n", "", "00", "FF\r\n", "", "FF"},
      {"S30A0000100001020304DB\r\n", "", "0A", "00001000", "01020304", "DB"},
      // Nine data digits: the checksum covers whole pairs only.
      {"S30900001000010203045DC\r\n", "S3", "09", "00001000", "010203045", "DC"},
  };
  for (const auto& c : cases) {
    HexReader reader;
    reader.HexLine = c.line;
    reader.ParseHexLine();
    SCOPED_TRACE(c.line);
    EXPECT_EQ(reader.RecType, c.type);
    EXPECT_EQ(reader.RecCount, c.count);
    EXPECT_EQ(reader.RecAddress, c.address);
    EXPECT_EQ(reader.RecData, c.data);
    EXPECT_EQ(reader.RecChecksum, c.checksum);
  }
}

// Only a sound S0 record is a header. Any other record that passes its check
// would otherwise be swallowed as one, and never reach the instrument.
TEST(ReadHeader, TakesOnlyASoundS0RecordAsTheHeader) {
  const std::pair<std::string, bool> cases[] = {
      {kHeader, true},
      {"S00600004844521C\r\n", false},  // checksum off by one
      {SRecord("S3", 0x1000, {1, 2, 3, 4}), false},
      {SRecord("S1", 0x1000, {1}), false},
      {kEnd, false},
      {"\r\n", false},
      {"", false},  // the file begins with its first data record
  };
  for (const auto& [firstLine, header] : cases) {
    SCOPED_TRACE(firstLine);
    TempDir dir;
    HexReader reader;
    reader.HexFileName = dir.Write("first.hex", firstLine + SRecord("S3", 0, {9}) + kEnd);
    ASSERT_TRUE(reader.OpenHexFile());
    EXPECT_EQ(kv::image::ReadHeader(reader), header);
  }
}

TEST(ReadHexLine, CountsEveryCharacterDelivered) {
  TempDir dir;
  HexReader reader;
  // 18, 24 and 16 characters, and a last line without a line end.
  reader.HexFileName = dir.Write(
      "Appflash.hex", "S00600004844521B\r\nS3090000100001020304DC\r\nS70500000000FA\r\nS7");
  ASSERT_TRUE(reader.OpenHexFile());
  EXPECT_EQ(reader.HexFileSize, 60);
  EXPECT_EQ(reader.HexBytesRead, 0);
  const std::vector<std::pair<std::string, long>> expected = {
      {"S00600004844521B\r\n", 18},
      {"S3090000100001020304DC\r\n", 42},
      {"S70500000000FA\r\n", 58},
      {"S7", 60},
      {"", 60},
      {"", 60},
  };
  for (const auto& [line, total] : expected) {
    reader.ReadHexLine();
    EXPECT_EQ(reader.HexLine, line);
    EXPECT_EQ(reader.HexBytesRead, total);
  }
  EXPECT_FALSE(reader.ReadFailed());
  reader.CloseHexFile();
  reader.CloseHexFile();  // a second close does nothing
  EXPECT_FALSE(reader.HexFile.IsOpen());
}

TEST(ReadHexLine, LinesAcrossBufferRefillsAreThoseOfAByteAtATimeRead) {
  // Line lengths that straddle every refill of the reader's buffer, up to
  // the longest a record can have.
  std::string content;
  std::vector<std::string> lines;
  for (int i = 0; content.size() < 300000; ++i) {
    const std::size_t length = 1 + static_cast<std::size_t>(i * 7919) % (kLongestRecordLine - 2);
    std::string line(length, static_cast<char>('A' + i % 26));
    line += (i % 3 == 0) ? "\r\n" : "\n";
    lines.push_back(line);
    content += line;
  }
  TempDir dir;
  HexReader reader;
  reader.HexFileName = dir.Write("big.hex", content);
  ASSERT_TRUE(reader.OpenHexFile());
  for (const auto& line : lines) {
    reader.ReadHexLine();
    ASSERT_EQ(reader.HexLine, line);
  }
  reader.ReadHexLine();
  EXPECT_EQ(reader.HexLine, "");
  EXPECT_EQ(reader.HexBytesRead, static_cast<long>(content.size()));
}

// An S3 record whose count byte is 0xFF: 4 address bytes, 250 data bytes and
// the checksum follow it, 514 characters and CR LF. With `loneDigit`, one more
// digit before the checksum, which the check does not read.
std::string LongestRecord(bool loneDigit) {
  std::string line = "S3FF00001000";
  unsigned sum = 0xFF + 0x10;
  for (int i = 0; i < 250; ++i) {
    line += "A5";
    sum += 0xA5;
  }
  if (loneDigit) line += "7";
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%02X\r\n", 0xFF - (sum & 0xFF));
  return line + checksum;
}

TEST(ReadHexLine, ALineLongerThanAnyRecordIsRefusedWithoutReadingItToItsEnd) {
  ASSERT_EQ(LongestRecord(false).size(), 516u);
  ASSERT_EQ(LongestRecord(true).size(), kLongestRecordLine);
  struct Case {
    const char* name;
    std::string line;
    bool tooLong;
    const char* type;  // after ParseHexLine
  };
  // Each line stands second in its file; those without a line end last.
  const Case cases[] = {
      {"the longest record", LongestRecord(false), false, "S3"},
      {"the longest record with a lone digit", LongestRecord(true), false, "S3"},
      {"one character more", "0" + LongestRecord(true), true, ""},
      {"517 characters without a line end, last in the file", std::string(kLongestRecordLine, 'A'),
       false, ""},
      {"518 characters without a line end", std::string(kLongestRecordLine + 1, 'A'), true, ""},
      {"blanks", std::string(600, ' ') + "\r\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HexReader reader;
    const bool last = c.line.back() != '\n';
    reader.HexFileName = dir.Write("Programs.hex", kHeader + c.line + (last ? "" : kHeader));
    ASSERT_TRUE(reader.OpenHexFile());
    reader.ReadHexLine();
    reader.ReadHexLine();
    reader.ParseHexLine();
    EXPECT_EQ(reader.LineTooLong(), c.tooLong);
    EXPECT_EQ(reader.LineNumber(), 2);
    EXPECT_EQ(reader.RecType, c.type);
    if (c.tooLong) {
      EXPECT_EQ(reader.LastFault(), LineFault::TooLong);
      EXPECT_EQ(reader.HexLine.size(), kLongestRecordLine);
      EXPECT_EQ(reader.HexBytesRead, static_cast<long>(kHeader.size() + kLongestRecordLine));
      // Nothing after it is delivered.
      reader.ReadHexLine();
      EXPECT_EQ(reader.HexLine, "");
    } else {
      EXPECT_EQ(reader.HexLine, c.line);
    }
  }
}

TEST(ReadHexLine, AFileOfOneEndlessLineIsRefusedAtItsStart) {
  // Sparse where the system allows: no disk space, and a reader that took
  // the line into memory would need gigabytes.
  TempDir dir;
  const std::string path = dir.Write("Appflash.hex", kHeader);
  std::filesystem::resize_file(kv::testing::Utf8Path(path), kv::testing::EndlessLineFileSize());
  HexReader reader;
  reader.HexFileName = path;
  ASSERT_TRUE(reader.OpenHexFile());
  reader.ReadHexLine();
  reader.ReadHexLine();
  EXPECT_TRUE(reader.LineTooLong());
  EXPECT_EQ(reader.HexLine.size(), kLongestRecordLine);
  EXPECT_LT(reader.HexBytesRead, 1024);
}

TEST(OpenHexFile, FailsForMissingHeldOrNonRegularFilesAndSaysWhy) {
  TempDir dir;
  const std::string path = dir.Write("Appflash.hex", kHeader);
  struct Case {
    const char* name;
    std::string path;
    bool heldByOther;
    bool openHere;
    const char* failure;
  };
  const Case cases[] = {
      {"missing", dir.File("missing.hex"), false, false, "The file does not exist."},
      {"in a missing directory", dir.File("none") + TempDir::kSeparator + "Appflash.hex", false,
       false, "The file does not exist."},
      {"a directory", dir.Path(), false, false, "It is not a regular file."},
      {"held by another program", path, true, false, "Another program holds it open."},
      // Never shared, not even within this program: the second opening fails
      // and the first stays open.
      {"open here already", path, false, true, "Another program holds it open."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<OtherHolder> other;
    if (c.heldByOther) {
      ASSERT_TRUE(other.emplace(path).Holds());
    }
    ImageFile first;
    if (c.openHere) {
      ASSERT_TRUE(first.Open(path));
    }
    HexReader reader;
    reader.HexFileName = c.path;
    EXPECT_FALSE(reader.OpenHexFile());
    EXPECT_FALSE(reader.HexFile.IsOpen());
    EXPECT_EQ(reader.HexFile.Failure(), c.failure);
    EXPECT_EQ(first.IsOpen(), c.openHere);
  }
  HexReader reader;
  reader.HexFileName = path;
  EXPECT_TRUE(reader.OpenHexFile()) << "once let go, the file opens";
}

TEST(OpenHexFile, KeepsEveryOtherReaderOutUntilClosed) {
  TempDir dir;
  const std::string path = dir.Write("Appflash.hex", kHeader);
  ASSERT_TRUE(OtherCouldRead(path));
  HexReader reader;
  reader.HexFileName = path;
  ASSERT_TRUE(reader.OpenHexFile());
  EXPECT_FALSE(OtherCouldRead(path));
  EXPECT_FALSE(OtherHolder(path).Holds());
  reader.CloseHexFile();
  EXPECT_TRUE(OtherCouldRead(path));
  EXPECT_TRUE(OtherHolder(path).Holds());
}

}  // namespace
