/*
 * Implements CamsimLoop. start sets the running flag before the thread exists, so the body sees it
 * true at once, and clears it again when thread creation throws. stop clears the flag, then calls
 * the wake hook.
 */
#include "camsim_loop.h"

#include <pthread.h>

#include <system_error>

#include "log.h"

bool CamsimLoop::start(const char* name, const char* what, std::function<void()> body, std::function<void()> wake) {
  wake_ = std::move(wake);
  running_.store(true, std::memory_order_relaxed);
  try {
    thread_ = std::thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    });
  } catch (const std::system_error& e) {
    running_.store(false, std::memory_order_relaxed);
    LOG_ERROR("camsim: can't start %s: %s\n", what, e.what());
    return false;
  }
  return true;
}

void CamsimLoop::stop() {
  running_.store(false, std::memory_order_relaxed);
  if (wake_) wake_();
}

void CamsimLoop::join() {
  // joinable() makes a second join, or a join after a failed start, return at once.
  if (thread_.joinable()) thread_.join();
}
