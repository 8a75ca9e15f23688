#include "session_end_guard.h"

#include <QWidget>

#include <windows.h>

namespace kv::app {
namespace {

constexpr wchar_t kBlockReason[] =
    L"The KV/7143 instrument is being upgraded. Ending the session now would leave it "
    L"unusable until it is upgraded again.";

}  // namespace

void SessionEndGuard::SetRunActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Shown by the system only while the session waits for this window.
  const auto window = reinterpret_cast<HWND>(window_.winId());
  if (active) {
    ShutdownBlockReasonCreate(window, kBlockReason);
  } else {
    ShutdownBlockReasonDestroy(window);
  }
}

}  // namespace kv::app
