/*
 * Turns chosen signals into a byte on a non-blocking pipe. The handler records the first signal
 * number and writes one byte. wait polls the pipe, and watch runs a callback on its own thread
 * when the byte arrives; unwatch wakes that thread through an eventfd instead. Only one instance
 * can hold the handlers at a time.
 */
#include "stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>

namespace {

// What the handler reaches: a handler can be given nothing else. Set before
// the handlers are installed and cleared after they are removed.
std::atomic<int> signal_write_fd{-1};
std::atomic<int> first_signal{0};
std::atomic<bool> restore_default{false};

void on_stop_signal(int number) {
  int saved = errno;
  int none = 0;
  // Only the first signal is kept; later ones fail the exchange.
  first_signal.compare_exchange_strong(none, number);
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(signal_write_fd.load(), &byte, 1);
  // With second_ends the handler steps aside, so the same signal again takes its default action.
  if (restore_default.load()) signal(number, SIG_DFL);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::initializer_list<int> numbers, Second second) {
  int fds[2];
  if (signal_write_fd.load() >= 0 || numbers.size() > std::size(signals_) ||
      pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    // EBUSY means another instance holds the handlers or there are more numbers than slots; a
    // pipe2 failure keeps its own errno.
    if (signal_write_fd.load() >= 0 || numbers.size() > std::size(signals_)) errno = EBUSY;
    return;
  }
  read_fd_ = fds[0];
  first_signal.store(0);
  restore_default.store(second == second_ends);
  signal_write_fd.store(fds[1]);
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : numbers) {
    if (sigaction(number, &action, &earlier_[count_]) != 0) return;
    signals_[count_++] = number;
  }
  ok_ = true;
}

StopSignals::~StopSignals() {
  unwatch();
  // Handlers are restored before the write end closes, so none writes to a closed or reused
  // descriptor.
  for (int k = 0; k < count_; k++) sigaction(signals_[k], &earlier_[k], nullptr);
  int write_fd = signal_write_fd.exchange(-1);
  if (write_fd >= 0) close(write_fd);
  if (read_fd_ >= 0) close(read_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

int StopSignals::caught() const { return ok_ ? first_signal.load() : 0; }

bool StopSignals::wait(int ms) const {
  // Without the pipe it is a plain wait.
  pollfd p{ok_ ? read_fd_ : -1, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  // Nothing reads the pipe here, so once a signal has come every later wait returns true at once.
  return ready > 0;
}

bool StopSignals::watch(std::function<void()> on_signal) {
  if (!ok_) return false;
  if (wake_fd_ < 0 && (wake_fd_ = eventfd(0, EFD_CLOEXEC)) < 0) return false;
  try {
    watcher_ = std::thread([this, on_signal = std::move(on_signal)] {
      pollfd fds[2] = {{read_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      // The callback runs only when the pipe, and not the eventfd, woke the poll.
      if (fds[1].revents == 0 && fds[0].revents != 0) on_signal();
    });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  return true;
}

void StopSignals::unwatch() {
  if (!watcher_.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  watcher_.join();
}
