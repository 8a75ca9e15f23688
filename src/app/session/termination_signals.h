#pragma once
// The requests to end the program that come from outside it: SIGTERM (kill,
// shutdown), SIGINT (Ctrl+C), SIGQUIT (Ctrl+\), SIGHUP (the terminal or
// session going away), and SIGALRM, SIGUSR1 and SIGUSR2, whose default would
// end the program on the spot, on POSIX; the console's Ctrl+C, Ctrl+Break and
// close events on Windows. Each is handed to the main thread as the
// `requested` signal, so that the program ends the way it would on the user's
// own request: the port closed and its lock released. A signal that was
// ignored when the program started (nohup ignores SIGHUP) stays ignored. A
// platform piece: termination_signals_posix.cpp, termination_signals_windows.cpp.
#include <QObject>

class QSocketNotifier;

namespace kv::app {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // One instance at a time: it takes the process's handlers for as long as
  // it lives. (On Windows the console handler stays, so that a console closed
  // while the program ends still gives it the time to end.)
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // Whether a request has come since the first instance was made, for work
  // that runs before the event loop does (copying files, say).
  static bool Requested();

 signals:
  void requested();

 private:
  void Drain();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kv::app
