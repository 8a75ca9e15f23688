#include "termination_signals.h"

#include <QMetaObject>

#include <windows.h>

#include <csignal>
#include <mutex>

namespace kv::app {
namespace {

TerminationSignals* instance = nullptr;
volatile std::sig_atomic_t requestedSoFar = 0;

// The handler runs on a thread of its own, which the system starts for each
// event; the instance may be going away on the main thread meanwhile.
std::mutex instanceMutex;
// Windows ends a process this long after its console window was closed, or
// as soon as the handler returns: the handler waits somewhat less for the
// program to finish what the request set off (a Cancel: the port, the trace
// and the temporary copies closed) and to end by itself.
constexpr DWORD kConsoleCloseWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  requestedSoFar = 1;
  {
    const std::lock_guard<std::mutex> lock(instanceMutex);
    if (instance) {
      QMetaObject::invokeMethod(instance, &TerminationSignals::requested, Qt::QueuedConnection);
    }
  }
  // The program's exit ends this wait with the process.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(kConsoleCloseWaitMs);
  return TRUE;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  {
    const std::lock_guard<std::mutex> lock(instanceMutex);
    instance = this;
  }
  // Installed for the rest of the process: a console closed while the
  // program ends after its run still waits for that end (see above).
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
  (void)installed;
}

TerminationSignals::~TerminationSignals() {
  const std::lock_guard<std::mutex> lock(instanceMutex);
  instance = nullptr;
}

bool TerminationSignals::Requested() { return requestedSoFar != 0; }

void TerminationSignals::Drain() { emit requested(); }

}  // namespace kv::app
