// SIGINT and SIGTERM close the main window as its close box does, so that a
// program ended from a terminal or a script still finishes a running
// recording and stops the camera in order.
#pragma once

#include <functional>

class QObject;

// From now on, while `context` lives, the first SIGINT or SIGTERM calls
// `on_signal` on the user-interface thread, through `context`'s event loop; a
// second one of the same kind has its default effect. Returns false (printed)
// when the signals cannot be routed; they then keep their default effect.
// One route at a time.
bool app_signals_route(QObject* context, std::function<void()> on_signal);
