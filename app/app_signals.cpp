#include "app_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>

namespace {

// Written by the handler, read on the user-interface thread.
int signal_pipe[2] = {-1, -1};

void on_term_signal(int number) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(signal_pipe[1], &byte, 1);
  // A second one ends the program at once, should closing hang.
  signal(number, SIG_DFL);
  errno = saved;
}

}  // namespace

bool app_signals_route(QObject* context, std::function<void()> on_signal) {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    perror("velmo: signal pipe");
    return false;
  }
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [on_signal = std::move(on_signal)] {
    char bytes[16];
    while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    on_signal();
  });
  struct sigaction action = {};
  action.sa_handler = on_term_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
    perror("velmo: sigaction");
    return false;
  }
  return true;
}
