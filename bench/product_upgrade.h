#pragma once
// One whole upgrade along the utility's own path: the serial port on
// QSerialPort, a precise QTimer as the response timer, the engine, and a
// window that shows nothing. Needs a QCoreApplication and runs its event loop
// until the run is over.
#include <chrono>
#include <string>

#include "upgrade_run.h"

namespace kv::bench {

// Opens `devicePath` as port 1, presses Start and waits for the run to end,
// at most `limit`. Fills `failure` and `wallMicroseconds` (Start to success);
// the spans are the caller's to conclude.
UpgradeRun RunProductUpgrade(const std::string& devicePath, const std::string& imageDirectory,
                             std::chrono::seconds limit);

}  // namespace kv::bench
