#include "session_end_guard.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kv::app {
namespace {

#ifdef _WIN32
constexpr wchar_t kBlockReason[] =
    L"The KV/7143 instrument is being upgraded. Ending the session now would leave it "
    L"unusable until it is upgraded again.";
#endif

}  // namespace

SessionEndGuard::SessionEndGuard(QWidget& window) : QObject(&window), window_(window) {
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::commitDataRequest, this,
            &SessionEndGuard::OnCommitDataRequest, Qt::DirectConnection);
  }
}

SessionEndGuard::~SessionEndGuard() { SetRunActive(false); }

void SessionEndGuard::SetRunActive(bool active) {
  if (active == active_) return;
  active_ = active;
#ifdef _WIN32
  // Shown by the system only while the session waits for this window.
  const auto window = reinterpret_cast<HWND>(window_.winId());
  if (active) {
    ShutdownBlockReasonCreate(window, kBlockReason);
  } else {
    ShutdownBlockReasonDestroy(window);
  }
#endif
}

void SessionEndGuard::OnCommitDataRequest(QSessionManager& manager) {
  if (active_) manager.cancel();
}

}  // namespace kv::app
