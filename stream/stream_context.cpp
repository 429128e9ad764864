/*
 * Holds one preview's stop signal as an eventfd. stream_context_begin drains the eventfd and sets
 * `running`; stream_context_end clears `running` and writes to the eventfd, which stays readable.
 * Every receiver wait polls the eventfd alongside its own descriptor, so a stop ends all waits at
 * once.
 */
#include "stream_context.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.h"

StreamContext::StreamContext() {
  // Non-blocking, so begin's read of an unsignalled counter returns at once instead of hanging.
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) LOG_ERROR("stream: no wake-up event (%s); a stop waits for the next time-out.\n", strerror(errno));
}

StreamContext::~StreamContext() {
  if (wake_fd >= 0) close(wake_fd);
}

void stream_context_set_address(StreamContext* ctx, const char* text) {
  std::memset(ctx->address, 0, sizeof ctx->address);
  // After the memset, copying at most 31 of the 32 bytes always leaves a terminating zero.
  if (text != nullptr) std::strncpy(ctx->address, text, sizeof ctx->address - 1);
}

void stream_context_begin(StreamContext* ctx) {
  uint64_t drained;
  // Reading resets the eventfd counter to 0, so the signal of an earlier end does not stop the new
  // threads.
  if (ctx->wake_fd >= 0) (void)!read(ctx->wake_fd, &drained, sizeof drained);
  ctx->running.store(1, std::memory_order_relaxed);
}

void stream_context_end(StreamContext* ctx) {
  ctx->running.store(0, std::memory_order_relaxed);
  uint64_t one = 1;
  if (ctx->wake_fd >= 0) (void)!write(ctx->wake_fd, &one, sizeof one);
}

int stream_context_wait(const StreamContext* ctx, int fd, short events, int timeout_ms, short* revents) {
  return stream_context_wait_us(ctx, fd, events, timeout_ms < 0 ? -1 : int64_t(timeout_ms) * 1000, revents);
}

int stream_context_wait_us(const StreamContext* ctx, int fd, short events, int64_t timeout_us, short* revents) {
  // poll ignores a negative descriptor, so a negative `fd` or a missing eventfd just leaves that
  // slot unwatched.
  pollfd fds[2] = {{ctx->wake_fd, POLLIN, 0}, {fd, events, 0}};
  // For example, 1500000 us becomes 1 s and 500000000 ns; after EINTR the full time-out starts
  // again.
  timespec timeout{timeout_us / 1000000, long(timeout_us % 1000000) * 1000};
  for (;;) {
    if (!stream_context_running(ctx)) return -1;
    int ready = ppoll(fds, 2, timeout_us < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 0;  // cannot happen with valid descriptors; the caller's loop goes on
    // The eventfd stays readable until the next begin, so every waiter sees the stop.
    if ((fds[0].revents & POLLIN) != 0 || !stream_context_running(ctx)) return -1;
    if (ready == 0) return 0;
    if (revents != nullptr) *revents = fds[1].revents;
    return 1;
  }
}
