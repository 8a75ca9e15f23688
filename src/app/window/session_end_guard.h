#pragma once
// Logging off or shutting down while a run programs the instrument would cut
// the transfer and leave the instrument in its loader, perhaps erased. While a
// run is active the window refuses the end of the session: it cancels Qt's
// commitDataRequest, and on Windows gives the system the reason it shows for
// the wait, naming the upgrade. A platform piece: SetRunActive is each
// platform's own (session_end_guard_posix.cpp, session_end_guard_windows.cpp).
#include <QObject>

class QSessionManager;
class QWidget;

namespace kv::app {

class SessionEndGuard : public QObject {
  Q_OBJECT

 public:
  // `window`: the window the system names among the programs that keep the
  // session from ending.
  explicit SessionEndGuard(QWidget& window);
  ~SessionEndGuard() override;

  // As a run starts (true) and as it ends (false).
  void SetRunActive(bool active);

 private:
  void OnCommitDataRequest(QSessionManager& manager);

  QWidget& window_;
  bool active_ = false;
};

}  // namespace kv::app
