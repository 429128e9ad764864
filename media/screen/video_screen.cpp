/*
 * Runs the one screen thread and feeds it under a single mutex. attach and detach raise a request
 * count and wait on `applied_` until run has applied it. The decode thread rotates three picture
 * slots through picture_buffer and picture_ready. set_overlay leaves an image for the thread to
 * take. run serves requests before pictures and unlocks around every SDL call, so callers and the
 * decoder never wait on drawing.
 */
#include "video_screen.h"

#include <SDL.h>
#include <pthread.h>

#include <system_error>
#include <utility>

#include "log.h"
#include "platform.h"
#include "sdl_display.h"

VideoScreen& video_screen() {
  static VideoScreen screen;
  return screen;
}

VideoScreen::~VideoScreen() { shutdown(); }

void VideoScreen::wait_applied(std::unique_lock<std::mutex>& guard) {
  // The second condition lets a caller return when no thread runs, as after shutdown has joined
  // it, instead of waiting for an answer that cannot come.
  applied_.wait(guard, [this] { return done_ == requested_ || !thread_.joinable(); });
}

void VideoScreen::attach(uint64_t native_window) {
  std::unique_lock guard(lock_);
  if (!thread_.joinable()) {
    quit_ = false;
    try {
      thread_ = std::thread(&VideoScreen::run, this);
    } catch (const std::system_error& error) {
      LOG_ERROR("video screen: the thread cannot be started (%s); no picture is drawn.\n", error.what());
      return;
    }
  }
  window_ = native_window;
  attached_ = true;
  fresh_ = false;
  // A request only raises the count, and run applies the latest wanted state, so two quick
  // requests may be applied as one.
  requested_++;
  wake_.notify_one();
  wait_applied(guard);
}

void VideoScreen::detach() {
  std::unique_lock guard(lock_);
  if (!thread_.joinable()) return;
  attached_ = false;
  fresh_ = false;
  requested_++;
  wake_.notify_one();
  wait_applied(guard);
}

void VideoScreen::set_keep_aspect(bool keep) {
  keep_aspect_.store(keep, std::memory_order_relaxed);
  sdl_display_set_keep_aspect(keep);
}

void VideoScreen::set_overlay(std::vector<uint8_t> argb, int32_t width, int32_t height) {
  std::lock_guard guard(lock_);
  overlay_ = std::move(argb);
  overlay_width_ = width;
  overlay_height_ = height;
  overlay_changed_ = true;
  wake_.notify_one();
}

Picture* VideoScreen::picture_buffer() {
  std::lock_guard guard(lock_);
  return &slots_[back_];
}

void VideoScreen::picture_ready() {
  std::lock_guard guard(lock_);
  // A pending picture that was never taken counts as replaced. The swap hands the filled slot over
  // as pending and gives the decoder the stale one: with back 0, pending 1 and front 2, the
  // decoder next fills 1 and slot 0 waits; run then swaps to front 0 and pending 2.
  if (fresh_) replaced_.fetch_add(1, std::memory_order_relaxed);
  std::swap(back_, pending_);
  fresh_ = true;
  wake_.notify_one();
}

void VideoScreen::shown_size(int32_t* width, int32_t* height) const {
  *width = shown_width_.load(std::memory_order_relaxed);
  *height = shown_height_.load(std::memory_order_relaxed);
}

ScreenStats VideoScreen::stats() const {
  return ScreenStats{sdl_display_presented.load(std::memory_order_acquire), replaced_.load(std::memory_order_relaxed),
                     sdl_display_last_present_us.load(std::memory_order_relaxed),
                     last_age_ms_.load(std::memory_order_relaxed), last_index_.load(std::memory_order_relaxed),
                     last_arrival_ms_.load(std::memory_order_relaxed)};
}

void VideoScreen::shutdown() {
  {
    std::lock_guard guard(lock_);
    if (!thread_.joinable()) return;
    quit_ = true;
    wake_.notify_one();
  }
  // The join happens outside the lock, which run needs to see `quit_`; marking every request done
  // then releases callers still in wait_applied.
  thread_.join();
  std::lock_guard guard(lock_);
  done_ = requested_;
  applied_.notify_all();
}

void VideoScreen::run() {
  pthread_setname_np(pthread_self(), "velmo-screen");
  std::unique_lock guard(lock_);
  bool attached = false;
  uint64_t window = 0;
  for (;;) {
    wake_.wait(guard, [this] { return quit_ || done_ != requested_ || fresh_ || overlay_changed_; });
    if (quit_) break;
    if (done_ != requested_) {
      // The count is taken before unlocking, so a request made while apply runs leaves done_
      // behind requested_ and the loop applies it next.
      uint64_t seen = requested_;
      window = window_;
      attached = attached_;
      guard.unlock();
      apply(window, attached);
      guard.lock();
      done_ = seen;
      applied_.notify_all();
      continue;
    }
    // A new picture, or new figures over the one shown (a silent camera
    // sends no picture that would carry them).
    bool redraw = !fresh_;
    if (fresh_) std::swap(front_, pending_);
    fresh_ = false;
    Picture& picture = slots_[front_];
    std::vector<uint8_t> overlay;
    bool overlay_changed = std::exchange(overlay_changed_, false);
    int32_t overlay_width = overlay_width_, overlay_height = overlay_height_;
    // The overlay is moved out under the lock, so the display copies it without the lock held.
    if (overlay_changed) overlay.swap(overlay_);
    guard.unlock();
    if (overlay_changed) {
      sdl_display_set_overlay(overlay.empty() ? nullptr : overlay.data(), overlay_width, overlay_height);
    }
    if (redraw) {
      // kind 0 marks a slot with nothing to show, as apply leaves it after a detach. Only this
      // thread changes front_, so the slot stays put while unlocked.
      if (attached && window != 0 && picture.kind != 0) sdl_display_show(window, picture, false);
      guard.lock();
      continue;
    }
    last_index_.store(picture.frame_index, std::memory_order_relaxed);
    if (attached && window != 0 && sdl_display_show(window, picture)) {
      last_age_ms_.store(platform_tick_ms() - picture.arrival_ms, std::memory_order_relaxed);
      last_arrival_ms_.store(picture.arrival_ms, std::memory_order_relaxed);
      int32_t w = 0, h = 0;
      sdl_display_output_size(&w, &h);
      shown_width_.store(w, std::memory_order_relaxed);
      shown_height_.store(h, std::memory_order_relaxed);
      // apply allows the screen saver again on detach.
      if (!saver_held_) {
        // Nobody watching live video wants the screen to blank.
        SDL_DisableScreenSaver();
        saver_held_ = true;
      }
    }
    guard.lock();
  }
  guard.unlock();
  // Everything SDL made on this thread goes with it, SDL itself included.
  sdl_display_release();
  sdl_display_thread_exit();
}

void VideoScreen::apply(uint64_t, bool attached) {
  // Attaching needs nothing yet: the renderer is made with the first
  // picture, at its size.
  if (attached) return;
  // The picture shown belongs to the preview that ended.
  slots_[front_].kind = 0;
  // shown_size reports 0 x 0 until a picture is presented again.
  shown_width_.store(0, std::memory_order_relaxed);
  shown_height_.store(0, std::memory_order_relaxed);
  sdl_display_deinit();
  if (saver_held_) {
    SDL_EnableScreenSaver();
    saver_held_ = false;
  }
}
