#include "image_records.h"

#include "record_frame.h"

namespace kv::image {

bool ReadHeader(HexReader& reader) {
  reader.ReadHexLine();
  reader.ParseHexLine();
  return reader.RecType == "S0";
}

RecordKind ReadNextRecord(HexReader& reader, std::vector<std::uint8_t>& frame) {
  reader.ReadHexLine();
  reader.ParseHexLine();
  if (reader.ReadFailed()) return RecordKind::Damaged;
  if (reader.RecType == "S3") {
    return BuildRecordFrame(reader.RecCount, reader.RecAddress, reader.RecData,
                            reader.RecChecksum, frame)
               ? RecordKind::Data
               : RecordKind::Damaged;
  }
  if (reader.RecType == "S7") return RecordKind::BlockEnd;
  // A damaged line also leaves the type empty; only an empty line is the end.
  if (reader.RecType.empty() && reader.HexLine.empty()) return RecordKind::FileEnd;
  return RecordKind::Damaged;
}

}  // namespace kv::image
