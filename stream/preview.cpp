/*
 * Preview owns one StreamContext through `ctx_`, and the context's existence marks a started
 * preview. start allocates it, copies the address, creates the queue, sets `running` and starts
 * the TCP thread, then the UDP thread. stop clears `running` (which wakes the receivers' waits),
 * joins both threads, wakes any consumer, destroys the queue and the UDP endpoint, and drops the
 * context. The frame accessors forward to the context's queue.
 */
#include "preview.h"

#include <functional>
#include <new>
#include <system_error>

#include "log.h"
#include "stream_context.h"
#include "tcp_receiver.h"
#include "udp_endpoint.h"
#include "udp_receiver.h"

namespace {

// A 32-bit number hashed from the thread's id, kept in the context; stop_threads sets it back to
// 0.
uint32_t thread_id_of(const std::thread& thread) {
  return static_cast<uint32_t>(std::hash<std::thread::id>{}(thread.get_id()));
}

// Starts `entry` on a new thread; false when the system refused the thread.
bool start_thread(std::thread* thread, uint32_t* id, int (*entry)(StreamContext*), StreamContext* ctx) {
  // std::thread's constructor throws std::system_error when the thread cannot start; the thread
  // object is then left without a thread, so it is not joinable.
  try {
    *thread = std::thread(entry, ctx);
  } catch (const std::system_error&) {
    return false;
  }
  *id = thread_id_of(*thread);
  return true;
}

}  // namespace

Preview::Preview() = default;

Preview::~Preview() { stop(); }

bool Preview::start(const char* address) {
  // A context left from an earlier start, even a failed one, must be removed with stop() before
  // starting again.
  if (ctx_ != nullptr) return false;
  ctx_.reset(new (std::nothrow) StreamContext);
  if (ctx_ == nullptr) return false;
  // The receivers read this copy only.
  stream_context_set_address(ctx_.get(), address);
  return start_threads();
}

bool Preview::start_threads() {
  StreamContext* ctx = ctx_.get();
  // If creation fails the queue stays null; every queue call accepts null, so waits then return
  // null at once.
  if (ctx->queue == nullptr) ctx->queue = frame_queue_create();
  if (ctx->running.load(std::memory_order_relaxed) == 1) return false;
  // `running` is set before any thread starts, so each thread's first check sees 1; begin also
  // drains a wake-up left from an earlier stop.
  stream_context_begin(ctx);

  // If the TCP thread fails, the UDP thread is never started and `running` stays 1, so a later
  // stop() still ends and joins what did start.
  if (!start_thread(&ctx->tcp_thread, &ctx->tcp_thread_id, tcp_receive_thread, ctx)) return false;
  LOG_INFO("start thread tcp\n");
  if (!start_thread(&ctx->udp_thread, &ctx->udp_thread_id, udp_receive_thread, ctx)) return false;
  LOG_INFO("start thread udp\n");
  return true;
}

void Preview::stop_threads() {
  StreamContext* ctx = ctx_.get();
  if (ctx->running.load(std::memory_order_relaxed) == 1) {
    stream_context_end(ctx);
    // The joinable checks skip a thread that never started.
    if (ctx->tcp_thread.joinable()) ctx->tcp_thread.join();
    ctx->tcp_thread_id = 0;
    if (ctx->udp_thread.joinable()) ctx->udp_thread.join();
    ctx->udp_thread_id = 0;
  }
  if (ctx->queue != nullptr) {
    // A consumer still waiting for a frame lets go before the queue goes.
    frame_queue_wake(ctx->queue);
    frame_queue_destroy(ctx->queue);
    ctx->queue = nullptr;
  }
}

void Preview::stop() {
  if (ctx_ == nullptr) return;
  stop_threads();
  // The endpoint is set by the UDP thread, so it is destroyed only after that thread has been
  // joined.
  if (ctx_->udp_endpoint != nullptr) {
    udp_endpoint_destroy(ctx_->udp_endpoint);
    ctx_->udp_endpoint = nullptr;
  }
  ctx_.reset();
}

StreamFrame* Preview::take_frame() {
  if (ctx_ == nullptr || ctx_->queue == nullptr) return nullptr;
  if (!frame_queue_has_frame(ctx_->queue)) return nullptr;
  return frame_queue_pop(ctx_->queue);
}

StreamFrame* Preview::wait_frame(int32_t timeout_ms) {
  if (ctx_ == nullptr) return nullptr;
  return frame_queue_wait(ctx_->queue, timeout_ms);
}

void Preview::wake() {
  if (ctx_ != nullptr) frame_queue_wake(ctx_->queue);
}

StreamParams Preview::params() const {
  // Without a context all zeros are returned; with one, the format starts at FORMAT_NONE_YET until
  // a frame completes.
  if (ctx_ == nullptr) return StreamParams{0, 0, 0};
  return StreamParams{ctx_->format.load(std::memory_order_relaxed), ctx_->width.load(std::memory_order_relaxed),
                      ctx_->height.load(std::memory_order_relaxed)};
}

uint64_t Preview::udp_lost() const {
  return ctx_ != nullptr ? ctx_->udp_lost.load(std::memory_order_relaxed) : 0;
}

uint64_t Preview::tcp_lost() const {
  return ctx_ != nullptr ? ctx_->tcp_lost.load(std::memory_order_relaxed) : 0;
}
