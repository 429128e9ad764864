// stop_signals: the signals that ask a program to stop (SIGINT and SIGTERM,
// and SIGHUP where a program wants it) turned into a request that threads
// wait for like any other event. The handler only notes the signal and makes
// a pipe readable, and the pipe stays readable from then on, so that any
// number of waiters see it: a poll() loop, a QSocketNotifier, wait(), or a
// watcher thread that calls back once.
//
// One StopSignals at a time in a process; make it on the thread that owns
// the program and destroy it there. The handlers are installed with
// SA_RESTART; threads started before or after it all take the signals.
#pragma once

#include <signal.h>

#include <functional>
#include <initializer_list>
#include <thread>

class StopSignals {
 public:
  enum Second {
    second_ignored,  // after the first signal the others change nothing
    second_ends,     // a second signal of the same kind has its default effect (ends the program
                     // should stopping hang)
  };

  StopSignals(std::initializer_list<int> numbers, Second second);
  // Stops the watcher, then gives the signals back the handling they had.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the pipe or a handler could not be set up (errno says why);
  // the signals then keep their handling.
  bool ok() const { return ok_; }
  // Readable from the first signal on; never to be read or closed by callers.
  int fd() const { return read_fd_; }
  // The first signal that came, or 0.
  int caught() const;
  // Waits up to `ms` milliseconds (-1: without limit) for a signal; true when
  // one came. Without ok() only the time passes.
  bool wait(int ms) const;

  // Calls `on_signal` once, on a thread of its own, when the first signal
  // comes; false (errno set) when that thread cannot start. unwatch() ends
  // the thread; after it `on_signal` is not called any more.
  bool watch(std::function<void()> on_signal);
  void unwatch();

 private:
  bool ok_ = false;
  int read_fd_ = -1;
  int wake_fd_ = -1;  // ends the watcher
  std::thread watcher_;
  int signals_[4] = {};
  struct sigaction earlier_[4] = {};  // their handling before
  int count_ = 0;
};
