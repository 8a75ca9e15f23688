#pragma once

#include <string>

#include "slave_line.h"

// Two application frames: 4 data bytes at 0x1000 and 4 at 0x1006, leaving a gap of two.
inline const std::string kAppFrame1 = HexBytes("09 00 00 10 00 01 02 03 04 DC");
inline const std::string kAppFrame2 = HexBytes("09 00 00 10 06 AA BB CC DD D2");
inline const std::string kAppFrames12Memory = HexBytes("01 02 03 04 FF FF AA BB CC DD");
inline const std::string kMarker(1, '\0');
