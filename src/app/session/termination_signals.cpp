#include "termination_signals.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#endif

namespace kv::app {
namespace {

TerminationSignals* instance = nullptr;
volatile std::sig_atomic_t requestedSoFar = 0;

#ifdef _WIN32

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

#else

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// The handler may do nothing but write: the main thread reads the other end.
int wakeUp[2] = {-1, -1};
// What each signal did before the instance took it, given back when it goes.
struct sigaction previous[kSignalCount];
bool taken[kSignalCount] = {};

void OnSignal(int) {
  requestedSoFar = 1;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
  errno = saved;
}

#endif

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
#ifdef _WIN32
  {
    const std::lock_guard<std::mutex> lock(instanceMutex);
    instance = this;
  }
  // Installed for the rest of the process: a console closed while the
  // program ends after its run still waits for that end (see above).
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
  (void)installed;
#else
  instance = this;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeUp) != 0) return;
  ::fcntl(wakeUp[1], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    // Whoever started the program asked for it to be left alone by this one.
    taken[i] = ::sigaction(kSignals[i], nullptr, &previous[i]) == 0 &&
               previous[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef _WIN32
  const std::lock_guard<std::mutex> lock(instanceMutex);
#else
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (taken[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
    taken[i] = false;
  }
  delete notifier_;
  for (int& fd : wakeUp) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
#endif
  instance = nullptr;
}

bool TerminationSignals::Requested() { return requestedSoFar != 0; }

void TerminationSignals::Drain() {
#ifndef _WIN32
  char bytes[16];
  while (::recv(wakeUp[0], bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
  }
#endif
  emit requested();
}

}  // namespace kv::app
