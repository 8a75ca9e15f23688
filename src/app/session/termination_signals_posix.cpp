#include "termination_signals.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace kv::app {
namespace {

TerminationSignals* instance = nullptr;
volatile std::sig_atomic_t requestedSoFar = 0;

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

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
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
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (taken[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
    taken[i] = false;
  }
  delete notifier_;
  for (int& fd : wakeUp) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  instance = nullptr;
}

bool TerminationSignals::Requested() { return requestedSoFar != 0; }

void TerminationSignals::Drain() {
  char bytes[16];
  while (::recv(wakeUp[0], bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
  }
  emit requested();
}

}  // namespace kv::app
