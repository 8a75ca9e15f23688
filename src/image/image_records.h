#pragma once
// An image file as a sequence of records for the instrument: the header
// first, then one data record, block end or image end per line. This is where
// the file's layout is judged; what is sent for each record, and when, is the
// upgrade dialogue's business.
#include <cstdint>
#include <string>
#include <vector>

#include "hex_reader.h"

namespace kv::image {

enum class ImageLayout {
  // Appflash.hex: S3 records ended by one S7 record; lines after it are
  // never read, and the end of the file before it is an error.
  SingleBlock,
  // Programs.hex: blocks of S3 records, each ended by an S7 record, up to the
  // end of the file. Lines holding nothing but line ends, blanks or the DOS
  // end-of-file byte 0x1A may follow the last record.
  Blocks,
};

enum class RecordKind {
  Data,      // an S3 record that passed its check; its frame is built
  BlockEnd,  // an S7 record ending a block of a Blocks image
  ImageEnd,  // the image is complete: the S7 of a SingleBlock image, the end of a Blocks file
  Damaged,   // a line that failed its check, a type out of place, a failed read
};

struct ImageRecord {
  RecordKind kind = RecordKind::Damaged;
  // For Data: the bytes the record is sent as (see record_frame.h).
  std::vector<std::uint8_t> frame;
  // For Damaged: what is wrong, for the user, naming the line where there is
  // one, and that line's number (0 when the fault is on no line).
  std::string problem;
  long long line = 0;
};

// Reads the first line: true when it is an S0 record that passes its check.
bool ReadHeader(HexReader& reader);

// Reads and cuts the next line into `record`.
void ReadNextRecord(HexReader& reader, ImageLayout layout, ImageRecord& record);

// What is wrong with the line read last, for the user: "Line 3: ...".
std::string DescribeLine(const HexReader& reader);

}  // namespace kv::image
