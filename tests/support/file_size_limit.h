// FileSizeLimit: while it is in force, no file of this process grows past a
// given size; a write beyond fails with EFBIG (SIGXFSZ is ignored meanwhile),
// as writes fail on a full disk. Header only, for the GoogleTest and the Qt
// tests alike.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    rlimit small{};
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    small = saved_;
    small.rlim_cur = bytes;
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (!active_) std::signal(SIGXFSZ, handler_);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // True while the limit is in force.
  bool active() const { return active_; }
  // Restores the limit and the signal's handler as they were.
  void lift() {
    if (!active_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
    active_ = false;
  }

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
  bool active_ = false;
};
