// The thread of one of the camera's services (frame clock, UDP, TCP,
// commands) and its stop: the service's loop runs while running() holds;
// stop() clears it and wakes the loop where the service says how; join()
// waits for the loop to end. Start, stop and join from one thread (the
// camera's owner); running() from any.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class CamsimLoop {
 public:
  CamsimLoop() = default;
  ~CamsimLoop() { join(); }
  CamsimLoop(const CamsimLoop&) = delete;
  CamsimLoop& operator=(const CamsimLoop&) = delete;

  // Runs `body` on a thread called `name`; `wake`, when given, is called by
  // stop() after the flag is cleared. False (printed: "can't start <what>")
  // when no thread can be made.
  bool start(const char* name, const char* what, std::function<void()> body, std::function<void()> wake = nullptr);
  void stop();
  void join();
  bool running() const { return running_.load(std::memory_order_relaxed); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::function<void()> wake_;
};
