/*
 * Turns raw bytes into printable ASCII and back, so that line traffic can be shown in a record or
 * written as text. Escaping doubles the backslash and gives each unprintable byte its own form, so
 * unescaping the result restores the input exactly. Unescaping also accepts \t and \0, which
 * escaping writes as \x09 and \x00, and throws std::invalid_argument on malformed text.
 */
#include "kvsim/byte_text.h"

#include <cstdio>
#include <stdexcept>

namespace kvsim {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, 0xE9 would be negative and print as FFFFFFE9, too long for hex[5].
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

std::string QuoteBytes(std::string_view bytes) {
  std::string out = "\"";
  out += EscapeBytes(bytes);
  out += '"';
  return out;
}

std::string UnescapeBytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw std::invalid_argument("escape at end of text");
    switch (text[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        // A missing digit counts as -1, like a wrong one, so text ending in "\x4" throws instead
        // of reading past the end. "\x1B" gives 1 * 16 + 11 = 27.
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw std::invalid_argument("\\x needs two hex digits");
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        throw std::invalid_argument(std::string("unknown escape \\") + text[i]);
    }
  }
  return out;
}

}  // namespace kvsim
