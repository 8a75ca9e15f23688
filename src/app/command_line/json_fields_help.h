#pragma once
// The part of --help that tells scripts what the JSON of --list-ports and
// --check holds.
#include <string>

namespace kv::app {

std::string JsonFieldsHelp();

}  // namespace kv::app
