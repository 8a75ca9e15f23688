#include "image_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>

namespace kv::image {
namespace {

// One past the last address a 32-bit address can name.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

std::uint32_t FrameAddress(const std::vector<std::uint8_t>& frame) {
  return static_cast<std::uint32_t>(frame[1]) << 24 | static_cast<std::uint32_t>(frame[2]) << 16 |
         static_cast<std::uint32_t>(frame[3]) << 8 | frame[4];
}

constexpr char kNoDataRecords[] =
    "The file holds no data (S3) records: a run would erase the instrument's memory and write "
    "nothing into it.";

std::string LinePrefix(long long line) { return "Line " + std::to_string(line) + ": "; }

// The bytes written so far, as disjoint spans (first -> one past the last),
// touching spans joined: a file written in address order stays one span.
class WrittenBytes {
 public:
  // Adds [first, end); returns the part that earlier spans hold already, as
  // one span from the first to the last byte written twice (empty if none).
  AddressRange Add(std::uint64_t first, std::uint64_t end) {
    AddressRange twice{0, 0};
    auto it = spans_.upper_bound(first);
    if (it != spans_.begin() && std::prev(it)->second >= first) --it;
    std::uint64_t joinedFirst = first;
    std::uint64_t joinedEnd = end;
    while (it != spans_.end() && it->first <= end) {
      const std::uint64_t overlapFirst = std::max(first, it->first);
      const std::uint64_t overlapEnd = std::min(end, it->second);
      if (overlapFirst < overlapEnd) {
        if (twice.end == 0) twice.first = static_cast<std::uint32_t>(overlapFirst);
        twice.end = overlapEnd;
      }
      joinedFirst = std::min(joinedFirst, it->first);
      joinedEnd = std::max(joinedEnd, it->second);
      it = spans_.erase(it);
    }
    spans_.emplace(joinedFirst, joinedEnd);
    return twice;
  }

  // Every byte written, as disjoint ranges in address order.
  std::vector<AddressRange> Spans() const {
    std::vector<AddressRange> ranges;
    ranges.reserve(spans_.size());
    for (const auto& [first, end] : spans_) ranges.push_back({static_cast<std::uint32_t>(first), end});
    return ranges;
  }

 private:
  std::map<std::uint64_t, std::uint64_t> spans_;
};

class Warnings {
 public:
  explicit Warnings(ImageCheck& check) : check_(check) {}

  void Add(ImageWarning::Kind kind, long long line, std::string text) {
    auto& kept = kept_[static_cast<std::size_t>(kind)];
    if (kept == ImageCheck::kWarningsKept) {
      ++check_.warningsLeftOut;
      return;
    }
    ++kept;
    check_.warnings.push_back({kind, line, LinePrefix(line) + text});
  }

 private:
  ImageCheck& check_;
  std::array<std::size_t, 4> kept_{};
};

// What a data record adds to the check: its counts and addresses, and what
// the instrument may not take as meant.
void NoteDataRecord(const HexReader& reader, const ImageRecord& record, ImageCheck& check,
                    WrittenBytes& written, Warnings& warnings) {
  using Kind = ImageWarning::Kind;
  const long long line = reader.LineNumber();
  const std::size_t length = record.frame.size() - 6;
  ++check.records;
  check.dataBytes += length;
  check.frameBytes += record.frame.size();
  if (reader.RecData.size() % 2 == 1) {
    warnings.Add(Kind::LoneDigit, line,
                 "a lone hex digit stands before the checksum; a run does not send it.");
  }
  if (length == 0) {
    warnings.Add(Kind::NoData, line, "an S3 record without data; a run sends it as it is.");
    return;
  }
  const std::uint32_t first = FrameAddress(record.frame);
  const std::uint64_t end = std::uint64_t{first} + length;
  if (end > kAddressSpaceEnd) {
    warnings.Add(Kind::PastLastAddress, line,
                 "its " + std::to_string(length) + " data bytes from " + AddressText(first) +
                     " run " + std::to_string(end - kAddressSpaceEnd) +
                     " bytes past the last address, 0xFFFFFFFF.");
  }
  const std::uint64_t kept = std::min(end, kAddressSpaceEnd);
  const AddressRange twice = written.Add(first, kept);
  if (twice.end != 0) {
    warnings.Add(Kind::Overlap, line,
                 "it writes " + AddressText(twice.first) + "-" + AddressText(twice.end - 1) +
                     ", which an earlier record writes already; the instrument would write "
                     "that flash twice without an erase.");
  }
}

std::string HeaderProblem(const HexReader& reader) {
  if (reader.HexLine.empty()) return "The file is empty.";
  return reader.RecType.empty()
             ? DescribeLine(reader)
             : "Line 1: the file must begin with an S0 record, not " + reader.RecType + ".";
}


// Reads the file as its phase would, from its first line to the line that
// ends the phase or stops it.
void ReadThrough(HexReader& reader, ImageLayout layout, ImageCheck& check) {
  check.fileSize = reader.HexFileSize;
  if (!ReadHeader(reader)) {
    check.outcome = ImageCheck::Outcome::BadHeader;
    check.problem = HeaderProblem(reader);
    check.line = reader.HexLine.empty() ? 0 : 1;
    return;
  }
  ImageRecord record;
  WrittenBytes written;
  Warnings warnings(check);
  for (;;) {
    ReadNextRecord(reader, layout, record);
    switch (record.kind) {
      case RecordKind::Data:
        NoteDataRecord(reader, record, check, written, warnings);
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
        check.ranges = written.Spans();
        if (check.records == 0) {
          // Erasing the memory and writing nothing into it is never an upgrade.
          check.outcome = ImageCheck::Outcome::Damaged;
          check.problem = kNoDataRecords;
          check.warnings.clear();
          check.warningsLeftOut = 0;
          return;
        }
        check.outcome = ImageCheck::Outcome::Complete;
        return;
      case RecordKind::Damaged:
        check.outcome = ImageCheck::Outcome::Damaged;
        check.problem = record.problem;
        check.line = record.line;
        check.warnings.clear();
        check.warningsLeftOut = 0;
        return;
    }
  }
}

}  // namespace

std::string AddressText(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
  return text;
}

ImageCheck CheckImage(const std::string& path, ImageLayout layout) {
  ImageFile file;
  if (!file.OpenShared(path)) {
    ImageCheck check;
    check.problem = file.Failure();
    return check;
  }
  return CheckImage(file, path, layout);
}

ImageCheck CheckImage(ImageFile& file, const std::string& path, ImageLayout layout) {
  ImageCheck check;
  HexReader reader;
  reader.HexFileName = path;
  if (!reader.TakeOverHexFile(file)) {
    check.problem = reader.HexFile.Failure();
    return check;
  }
  ReadThrough(reader, layout, check);
  file.TakeOver(reader.HexFile);
  return check;
}

}  // namespace kv::image
