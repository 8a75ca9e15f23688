/*
 * Builds JSON by appending to one string, with a stack holding one flag for each open object or
 * array. Keys and values pass through BeforeValue, which places commas and line breaks, so callers
 * only name what comes next. Nesting is left to the caller: each Begin needs its End, and in an
 * object a Key comes before each value. JsonString escapes all text and shares its UTF-8 test with
 * IsValidUtf8.
 */
#include "json_writer.h"

#include <cstdio>

#include "plain_numbers.h"

namespace kv::app {
namespace {

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 when
// there is none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Needs at least one byte; both callers loop only while some are left.
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  // These bounds hold for the second byte only, which is where some first bytes allow less than 80
  // to BF. Later bytes are tested against the full range.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // no overlong forms
    if (first == 0xED) high = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string JsonString(std::string_view bytes) {
  std::string text = "\"";
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    // Only one byte is skipped, so reading resumes at the next one: E2 82 41 gives two U+FFFD and
    // then "A".
    if (length == 0) {
      text += "\xEF\xBF\xBD";  // U+FFFD in place of the stray byte
      bytes.remove_prefix(1);
      continue;
    }
    const char c = bytes[0];
    if (length > 1) {
      text.append(bytes.substr(0, length));
    } else if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      text += escaped;
    } else {
      text += c;
    }
    bytes.remove_prefix(length);
  }
  return text + "\"";
}

void JsonWriter::NewLine() {
  if (compact_) return;
  text_ += '\n';
  text_.append(2 * hasMembers_.size(), ' ');
}

// A value after its key stays on the key's line and takes no comma. The outermost value has no
// level around it and needs neither. Anything else is a new member: a comma if one came before,
// then a new line.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasMembers_.empty()) return;
  if (hasMembers_.back()) text_ += ',';
  hasMembers_.back() = true;
  NewLine();
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  text_ += bracket;
  hasMembers_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  const bool members = hasMembers_.back();
  // Popped before the line break, so the bracket gets the outer level's indent. An empty object
  // stays "{}" on one line.
  hasMembers_.pop_back();
  if (members) NewLine();
  text_ += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
  Open('{');
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Open('[');
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_ += JsonString(name);
  text_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
  BeforeValue();
  text_ += JsonString(bytes);
  return *this;
}

JsonWriter& JsonWriter::Raw(const std::string& text) {
  BeforeValue();
  text_ += text;
  return *this;
}

JsonWriter& JsonWriter::Number(double value, int decimals) {
  return Raw(FixedDecimals(value, decimals));
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::ExactText(std::string_view name, std::string_view bytes) {
  Key(name).String(bytes);
  if (!IsValidUtf8(bytes)) {
    std::string hex;
    // The bytes 61 FF become "61ff". The string above shows U+FFFD for FF, so without this member
    // two different paths could look the same.
    for (const char c : bytes) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
      hex += pair;
    }
    Key(std::string(name) + "_hex").String(hex);
  }
  return *this;
}

}  // namespace kv::app
