#pragma once
// An image file as a sequence of records for the instrument: the header
// first, then one data record, block end or end of file per line. This is
// where the file's layout is judged; what is sent for each record, and when,
// is the upgrade dialogue's business.
#include <cstdint>
#include <vector>

#include "hex_reader.h"

namespace kv::image {

// What the next line of an image holds.
enum class RecordKind {
  Data,      // an S3 record that passed its check; its frame is built
  BlockEnd,  // an S7 record
  FileEnd,   // the true end of the file
  Damaged,   // a line that failed its check, another record type, or a failed read
};

// Reads the first line: true when it is an S0 record that passes its check.
bool ReadHeader(HexReader& reader);

// Reads and cuts the next line. For a data record, `frame` receives the bytes
// it is sent as (see record_frame.h); a record whose frame cannot be built
// counts as damaged.
RecordKind ReadNextRecord(HexReader& reader, std::vector<std::uint8_t>& frame);

}  // namespace kv::image
