// The exported preview functions and the start and stop of the receive threads.
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "log.h"
#include "preview.h"
#include "stream_context.h"
#include "tcp_receiver.h"
#include "udp_endpoint.h"
#include "udp_receiver.h"
#include "zudared.h"

char video_ip[32];
char command_ip[32];

StreamContext* stream_context = nullptr;

namespace {

uint32_t thread_id_of(const std::thread& thread) {
  return static_cast<uint32_t>(std::hash<std::thread::id>{}(thread.get_id()));
}

// Starts `entry` on a new thread; false when the system refused the thread.
bool start_thread(std::thread* thread, uint32_t* id, int (*entry)(StreamContext*), StreamContext* ctx) {
  try {
    *thread = std::thread(entry, ctx);
  } catch (const std::system_error&) {
    return false;
  }
  *id = thread_id_of(*thread);
  return true;
}

}  // namespace

bool start_preview_threads() {
  StreamContext* ctx = stream_context;
  if (ctx->queue == nullptr) ctx->queue = app_queue_create();
  if (ctx->running.load(std::memory_order_relaxed) == 1) return false;
  stream_context_begin(ctx);

  if (!start_thread(&ctx->tcp_thread, &ctx->tcp_thread_id, tcp_receive_thread, ctx)) return false;
  LOG_INFO("start thread tcp\n");
  if (!start_thread(&ctx->udp_thread, &ctx->udp_thread_id, udp_receive_thread, ctx)) return false;
  LOG_INFO("start thread udp\n");
  return true;
}

void stop_preview_threads() {
  StreamContext* ctx = stream_context;
  if (ctx->running.load(std::memory_order_relaxed) == 1) {
    stream_context_end(ctx);
    if (ctx->tcp_thread.joinable()) ctx->tcp_thread.join();
    ctx->tcp_thread_id = 0;
    if (ctx->udp_thread.joinable()) ctx->udp_thread.join();
    ctx->udp_thread_id = 0;
  }
  if (ctx->queue != nullptr) {
    // A consumer still waiting for a frame lets go before the queue goes.
    app_queue_wake(ctx->queue);
    app_queue_destroy(ctx->queue);
    ctx->queue = nullptr;
  }
}

extern "C" {

int RV_StartPreview(void) {
  if (stream_context != nullptr) return 0;
  auto* ctx = new (std::nothrow) StreamContext;
  if (ctx == nullptr) return 0;
  // The receivers read this copy only: the exported buffer may change
  // while they run.
  char address[sizeof video_ip] = {};
  std::memcpy(address, video_ip, sizeof address - 1);
  stream_context_set_address(ctx, address);
  stream_context = ctx;
  return start_preview_threads() ? 1 : 0;
}

void RV_StopPreview(void) {
  StreamContext* ctx = stream_context;
  if (ctx == nullptr) return;
  stop_preview_threads();
  if (ctx->udp_endpoint != nullptr) {
    udp_endpoint_destroy(ctx->udp_endpoint);
    ctx->udp_endpoint = nullptr;
  }
  delete ctx;
  stream_context = nullptr;
}

int RV_GetVideoFrame(unsigned char* buffer, int64_t* stamp) {
  StreamContext* ctx = stream_context;
  if (ctx == nullptr || ctx->queue == nullptr) return 0;
  if (!app_queue_has_frame(ctx->queue)) return 0;
  StreamFrame* frame = app_queue_pop(ctx->queue);
  if (frame == nullptr) return 0;
  std::memcpy(buffer, frame->data, frame->size);
  // The stamp goes out as two 32-bit words, low word first.
  uint64_t bits = static_cast<uint64_t>(frame->stamp);
  uint32_t words[2] = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
  std::memcpy(stamp, words, sizeof words);
  int size = static_cast<int>(frame->size);
  stream_frame_free(frame);
  return size;
}

int RV_GetVideoParams(int* format, int* width, int* height) {
  StreamContext* ctx = stream_context;
  if (ctx == nullptr) return 0;
  *format = ctx->format.load(std::memory_order_relaxed);
  *width = ctx->width.load(std::memory_order_relaxed);
  *height = ctx->height.load(std::memory_order_relaxed);
  return 1;
}

}  // extern "C"

StreamFrame* preview_wait_frame(int32_t timeout_ms) {
  StreamContext* ctx = stream_context;
  if (ctx == nullptr) return nullptr;
  return app_queue_wait(ctx->queue, timeout_ms);
}

void preview_wake() {
  StreamContext* ctx = stream_context;
  if (ctx != nullptr) app_queue_wake(ctx->queue);
}
