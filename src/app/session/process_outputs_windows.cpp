#include "process_outputs.h"

namespace kv::app {

void GuardProcessOutputs() {}

}  // namespace kv::app
