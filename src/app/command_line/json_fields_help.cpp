#include "json_fields_help.h"

namespace kv::app {

std::string JsonFieldsHelp() {
  return R"(
JSON of --list-ports: {"ports": [port...]}, one per number 1 to 8:
  number, device (null: none set), status ("free", "held", "denied",
  "missing", "unusable", "present", "no-device"), reason (text or null),
  node ("character-device", "regular-file", "directory", ..., null), target
  (where a link leads, or null), class (the system's device class, e.g.
  "tty", or null), mode ("0660" or null), owner, group, may_open (true,
  false, null: not known), holder ({pid, program, lock} or null), adapter
  ({description, manufacturer, serial_number, vendor_id, product_id} or
  null; ids as 4 hex digits).
JSON of --check: {"complete": true|false, "images": [image...]}:
  file, path, complete, message and problem (text or null: why a run would
  stop), line (or null), file_size, records, blocks, data_bytes, frames,
  frame_bytes, line_bytes, line_seconds, baud, ranges ([{first, last}],
  addresses as numbers), warnings ([{line, kind, text}], kind "no-data",
  "lone-digit", "past-last-address" or "overlap"; at most 10 of a kind),
  warnings_left_out.
Text that is not valid UTF-8 has U+FFFD for each stray byte; "device" and
"path" then come with "device_hex" / "path_hex", their bytes in hex.
)";
}

}  // namespace kv::app
