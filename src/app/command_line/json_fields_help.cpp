/*
 * Gives the help text for the JSON members as one string, mostly fixed. The words for status and
 * node repeat by hand those of StatusWord and NodeWord in list_ports.cpp, so a change there has to
 * be made here too.
 */
#include "json_fields_help.h"

#include "help_words.h"

namespace kv::app {

// Joins two texts broken by hand around one paragraph that HelpParagraph wraps. That paragraph
// names the image files, so its length follows their table and its line breaks cannot be fixed
// here.
std::string JsonFieldsHelp() {
  // The raw string begins with a line end, which puts an empty line before the text. HelpParagraph
  // ends its paragraph with a line end too, so the second raw string goes straight on with the
  // list of members.
  return R"(
JSON of --list-ports: {"ports": [port, ...], "numbering": how numbers lead
to devices}, one port for each number 1 to 8:
  number; device (null: none is set); status: "free", "held", "denied" (not
  to this user), "missing", "unusable", "present" (only opening would tell
  more) or "no-device"; reason (what holds it, or why it cannot be used;
  null when the status says all); node ("character-device", "regular-file",
  "directory", "fifo", "socket", "block-device", "other" or null); target
  (where a link leads, or null); class (the system's device class, "tty"
  for terminals, or null); mode ("0660", or null); owner; group; may_open
  (whether this user may open it; null when not known); holder (null, or
  {pid, program, lock}: lock is the lock file's path or "flock"); adapter
  (null, or {description, manufacturer, serial_number, vendor_id,
  product_id}, the ids as 4 hex digits).
)" +
         HelpParagraph(
             "",
             "JSON of --check: {\"complete\": true or false, \"images\": [image, ...]}, " +
                 OneImageForEach() + ":",
             0) +
         R"(  file; path; complete (a run would send every record); message (the
  message a run would stop with, or null); problem (what is wrong, or
  null); line (the line at fault, or null); file_size (null when it cannot
  be opened); records, blocks, data_bytes, frames, frame_bytes, line_bytes
  and line_seconds (null when the file would stop a run); baud; ranges
  ([{first, last}], the addresses written, as numbers, in address order,
  touching records joined); warnings ([{line, kind, text}], records a run
  sends that the instrument may not take as meant; kind "no-data",
  "lone-digit", "past-last-address" or "overlap"; at most 10 of each
  kind); warnings_left_out (how many more).
Every text that is not valid UTF-8 has U+FFFD for each stray byte; "device"
and "path" then come with "device_hex" and "path_hex", their bytes in hex.
)";
}

}  // namespace kv::app
