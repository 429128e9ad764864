#include "app_signals.h"

#include <signal.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>

#include "stop_signals.h"

bool app_signals_route(QObject* context, std::function<void()> on_signal) {
  auto* stop = new StopSignals({SIGINT, SIGTERM}, StopSignals::second_ends);
  if (!stop->ok()) {
    perror("velmo: signals");
    delete stop;
    return false;
  }
  // The signals are routed as long as `context` lives.
  auto* notifier = new QSocketNotifier(stop->fd(), QSocketNotifier::Read, context);
  QObject::connect(notifier, &QObject::destroyed, [stop] { delete stop; });
  QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, on_signal = std::move(on_signal)] {
    // The pipe stays readable: one call is all.
    notifier->setEnabled(false);
    on_signal();
  });
  return true;
}
