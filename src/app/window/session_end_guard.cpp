/*
 * Cancels the end of a session through Qt's session manager while active_ is set; the flag is
 * switched in SetRunActive and read in the signal handler.
 */
#include "session_end_guard.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>

namespace kv::app {

SessionEndGuard::SessionEndGuard(QWidget& window) : QObject(&window), window_(window) {
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Direct, so that cancel() is called while the signal is still being delivered.
    connect(application, &QGuiApplication::commitDataRequest, this,
            &SessionEndGuard::OnCommitDataRequest, Qt::DirectConnection);
  }
}

SessionEndGuard::~SessionEndGuard() { SetRunActive(false); }

void SessionEndGuard::OnCommitDataRequest(QSessionManager& manager) {
  if (active_) manager.cancel();
}

}  // namespace kv::app
