#include "session_end_guard.h"

namespace kv::app {

// The refusal through Qt's commitDataRequest is all there is: the system
// takes no reason for the wait.
void SessionEndGuard::SetRunActive(bool active) { active_ = active; }

}  // namespace kv::app
