/*
 * Gives the tests Windows device words and a file size, and leaves the locale untouched.
 */
#include "this_system.h"

namespace kv::testing {

DeviceWords DeviceWordsHere() { return {"com12", "\\\\.\\COM12", "COMX"}; }

std::uintmax_t EndlessLineFileSize() { return std::uintmax_t{64} << 20; }

struct CommaNumbers::State {};

// state_ stays null here, so no method may read it.
CommaNumbers::CommaNumbers() = default;

CommaNumbers::~CommaNumbers() = default;

std::string CommaNumbers::Unavailable() const { return {}; }

bool CommaNumbers::Asked() const { return false; }

}  // namespace kv::testing
