#pragma once

#include <string>
#include <string_view>

namespace kvsim {

// Line bytes made readable: printable ASCII as is (backslash doubled), CR and LF as \r and \n,
// everything else as \xHH.
std::string EscapeBytes(std::string_view bytes);
// EscapeBytes in double quotes, so that an empty text shows.
std::string QuoteBytes(std::string_view bytes);

// The reverse, for bytes given on a command line: \r \n \t \\ \0 and \xHH; throws
// std::invalid_argument on a malformed escape.
std::string UnescapeBytes(std::string_view text);

}  // namespace kvsim
