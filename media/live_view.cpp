#include "live_view.h"

#include <malloc.h>

#include <cstring>

#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "video_screen.h"
#include "zudared.h"

LiveView::LiveView() {
  // The screen is made first, so that it outlives a live view that is
  // itself a static object: the stop at the end of the process detaches it.
  video_screen();
}

LiveView::~LiveView() { stop(); }

bool LiveView::start(const char* address, uint64_t native_window) {
  if (stage_ != nullptr) return false;
  size_t length = std::strlen(address);
  if (length >= sizeof video_ip) {
    LOG_ERROR("start preview: the address '%s' is too long.\n", address);
    return false;
  }
  // No thread of the library runs now: the buffers are ours to write.
  std::memcpy(video_ip, address, length + 1);
  std::memcpy(command_ip, address, length + 1);
  if (RV_StartPreview() == 0) return false;

  if (native_window != 0) video_screen().attach(native_window);
  presented_at_start_ = video_screen().stats().presented;
  auto stage = std::make_unique<DecodeStage>(
      DecodeSinks{native_window != 0 ? &video_screen() : nullptr, &photo_, &record_});
  // Without a decode thread the preview stays as it is: nothing is shown,
  // and Stop still returns to idle.
  stage->start();
  stage_ = std::move(stage);
  return true;
}

void LiveView::stop() {
  if (stage_ != nullptr) {
    stage_->stop();
    stage_->join();
  }
  // Only now: the decode thread waits on the preview's queue.
  RV_StopPreview();
  stage_.reset();
  video_screen().detach();
  photo_.cancel();
  // The threads of a preview leave their freed memory in the C library's
  // per-thread pools; give it back, so that the program's size stays flat
  // over Stop and Start.
  malloc_trim(0);
}

int32_t LiveView::video_width() const { return stage_ != nullptr ? stage_->video_width() : 0; }

int32_t LiveView::video_height() const { return stage_ != nullptr ? stage_->video_height() : 0; }

LinkHealth LiveView::health() const {
  LinkHealth h{};
  h.live = stage_ != nullptr;
  ScreenStats screen = video_screen().stats();
  h.pictures_shown = screen.presented;
  h.pictures_replaced = screen.replaced;
  if (stage_ == nullptr) return h;
  h.picture_shown = screen.presented > presented_at_start_;
  if (h.picture_shown) h.age_ms = platform_tick_ms() - screen.last_arrival_ms;
  DecodeStats d = stage_->stats();
  h.frames_udp = d.frames[0];
  h.frames_tcp = d.frames[1];
  h.copies = d.copies;
  h.decode_failed = d.failed;
  h.bytes = d.bytes;
  h.width = stage_->video_width();
  h.height = stage_->video_height();
  if (const StreamContext* ctx = stream_context) {
    h.udp_lost = ctx->udp_lost.load(std::memory_order_relaxed);
    h.tcp_lost = ctx->tcp_lost.load(std::memory_order_relaxed);
  }
  h.last_frame_ms = d.last_frame_ms;
  return h;
}
