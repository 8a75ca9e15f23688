#pragma once
// --log: one JSON line per instrument per run, appended to a file that a
// bench's runs share: when, where, the instrument before and after, the
// image files' digests, how it ended.
#include <string>

#include "port_run.h"

namespace kv::app {

std::string BenchRecordLine(const RunPlan& plan, const PortRun& run, int exitCode);

}  // namespace kv::app
