#include "image_check.h"

namespace kv::image {
namespace {

std::uint32_t FrameAddress(const std::vector<std::uint8_t>& frame) {
  return static_cast<std::uint32_t>(frame[1]) << 24 | static_cast<std::uint32_t>(frame[2]) << 16 |
         static_cast<std::uint32_t>(frame[3]) << 8 | frame[4];
}

void AddRange(std::vector<AddressRange>& ranges, std::uint32_t first, std::size_t length) {
  if (!ranges.empty() && ranges.back().end == first) {
    ranges.back().end += length;
  } else {
    ranges.push_back({first, std::uint64_t{first} + length});
  }
}

std::string HeaderProblem(const HexReader& reader) {
  if (reader.HexLine.empty()) return "The file is empty.";
  return reader.RecType.empty()
             ? DescribeLine(reader)
             : "Line 1: the file must begin with an S0 record, not " + reader.RecType + ".";
}

}  // namespace

ImageCheck CheckImage(const std::string& path, ImageLayout layout, ImageFile* keep) {
  ImageCheck check;
  HexReader reader;
  reader.HexFileName = path;
  if (!reader.OpenHexFile()) {
    check.problem = reader.HexFile.Failure();
    return check;
  }
  check.fileSize = reader.HexFileSize;
  if (!ReadHeader(reader)) {
    check.outcome = ImageCheck::Outcome::BadHeader;
    check.problem = HeaderProblem(reader);
    check.line = reader.HexLine.empty() ? 0 : 1;
    return check;
  }
  ImageRecord record;
  for (;;) {
    ReadNextRecord(reader, layout, record);
    switch (record.kind) {
      case RecordKind::Data:
        ++check.records;
        check.dataBytes += record.frame.size() - 6;
        check.frameBytes += record.frame.size();
        AddRange(check.ranges, FrameAddress(record.frame), record.frame.size() - 6);
        continue;
      case RecordKind::BlockEnd:
        ++check.blocks;
        check.frameBytes += 1;
        continue;
      case RecordKind::ImageEnd:
        if (layout == ImageLayout::SingleBlock) {
          ++check.blocks;
          check.frameBytes += 1;
        }
        check.outcome = ImageCheck::Outcome::Complete;
        if (keep != nullptr) {
          keep->Close();
          keep->TakeOver(reader.HexFile);
        }
        return check;
      case RecordKind::Damaged:
        check.outcome = ImageCheck::Outcome::Damaged;
        check.problem = record.problem;
        check.line = record.line;
        return check;
    }
  }
}

}  // namespace kv::image
