#include "live_view.h"

#include <malloc.h>

#include <cstring>

#include "log.h"
#include "platform.h"
#include "video_screen.h"

namespace {

// The longest address the camera library ever took, with its terminating zero.
constexpr size_t ADDRESS_SIZE = 32;

}  // namespace

LiveView::LiveView() {
  // The screen is made first, so that it outlives a live view that is
  // itself a static object: the stop at the end of the process detaches it.
  video_screen();
}

LiveView::~LiveView() { stop(); }

bool LiveView::start(const char* address, uint64_t native_window) {
  if (stage_ != nullptr) return false;
  if (std::strlen(address) >= ADDRESS_SIZE) {
    LOG_ERROR("start preview: the address '%s' is too long.\n", address);
    return false;
  }
  if (!preview_.start(address)) {
    preview_.stop();
    return false;
  }

  if (native_window != 0) video_screen().attach(native_window);
  presented_at_start_ = video_screen().stats().presented;
  auto stage = std::make_unique<DecodeStage>(
      &preview_, DecodeSinks{native_window != 0 ? &video_screen() : nullptr, &photo_, &record_});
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
  preview_.stop();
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
  h.udp_lost = preview_.udp_lost();
  h.tcp_lost = preview_.tcp_lost();
  h.last_frame_ms = d.last_frame_ms;
  return h;
}
