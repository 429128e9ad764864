// VideoScreen: the one thread that owns SDL for the life of the process. It
// draws the newest picture it was handed into the video panel's X11 window
// (sdl_display.h does the drawing; only this thread calls it).
//
// Pictures arrive through a one-picture mailbox of three buffers: the decode
// thread fills one, the screen draws another, and the third holds the newest
// picture not yet drawn. A picture handed over before the screen took the
// previous one replaces it, so a slow screen skips pictures instead of
// falling behind.
//
// The thread starts with the first attach and ends with the process (or
// video_screen_shutdown): SDL pumps its events only on the thread that
// started its video, and an OpenGL renderer must be released where it was
// made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "picture.h"

struct ScreenStats {
  uint64_t presented;   // pictures drawn since the process began
  uint64_t replaced;    // pictures replaced by a newer one before they were drawn
  int64_t last_present_us;  // steady clock of the last present
  uint32_t last_age_ms;     // last picture: from its last byte's arrival to its present
  uint32_t last_index;      // last picture's frame number (set before its present)
  uint32_t last_arrival_ms; // last picture presented: its last byte's arrival (monotonic ms)
};

class VideoScreen final : public PictureSink {
 public:
  VideoScreen() = default;
  ~VideoScreen() override;
  VideoScreen(const VideoScreen&) = delete;
  VideoScreen& operator=(const VideoScreen&) = delete;

  // Draws the pictures handed over from now on into `native_window` (an X11
  // window id; 0: none, pictures are taken and dropped). Starts the thread
  // when it is not running. Returns once the thread has seen it.
  void attach(uint64_t native_window);
  // Releases the renderer and texture (on the screen's thread) and forgets
  // any picture not yet drawn; returns when that is done. The window stays
  // bound for the next attach.
  void detach();
  // Keep the picture's aspect (black bars) or stretch it over the window.
  void set_keep_aspect(bool keep);
  bool keep_aspect() const { return keep_aspect_.load(std::memory_order_relaxed); }

  // An image drawn over every picture (the link health, the dimming of a
  // frozen picture, the REC indicator in full screen), ARGB as
  // sdl_display_set_overlay takes it; empty `argb` removes it. Any thread.
  void set_overlay(std::vector<uint8_t> argb, int32_t width, int32_t height);

  // PictureSink: called on the decode thread.
  Picture* picture_buffer() override;
  void picture_ready() override;
  void shown_size(int32_t* width, int32_t* height) const override;

  ScreenStats stats() const;

  // Ends the thread, releasing everything of SDL; later attaches start it
  // again.
  void shutdown();

 private:
  void run();
  // Applies the wanted attachment on the screen's thread.
  void apply(uint64_t native_window, bool attached);
  // Waits until the thread has applied every request so far; lock held.
  void wait_applied(std::unique_lock<std::mutex>& guard);

  mutable std::mutex lock_;
  std::condition_variable wake_;     // the thread's: a picture, a request, the end
  std::condition_variable applied_;  // the callers': a request applied
  std::thread thread_;
  bool quit_ = false;
  // Requests: the wanted state and how many were made and applied.
  uint64_t window_ = 0;
  bool attached_ = false;
  uint64_t requested_ = 0;
  uint64_t done_ = 0;
  // The mailbox: indexes into `slots_`.
  Picture slots_[3];
  int back_ = 0;     // the decode thread's
  int pending_ = 1;  // the newest picture, when `fresh_`
  int front_ = 2;    // the screen thread's
  bool fresh_ = false;
  // The overlay handed over and not yet taken by the thread.
  std::vector<uint8_t> overlay_;
  int32_t overlay_width_ = 0;
  int32_t overlay_height_ = 0;
  bool overlay_changed_ = false;
  std::atomic<bool> keep_aspect_{false};
  // The screen saver is held off while pictures are drawn (screen thread).
  bool saver_held_ = false;
  std::atomic<uint64_t> replaced_{0};
  std::atomic<uint32_t> last_age_ms_{0};
  std::atomic<uint32_t> last_index_{0};
  std::atomic<uint32_t> last_arrival_ms_{0};
  // The window's size in device pixels as the last present found it.
  std::atomic<int32_t> shown_width_{0};
  std::atomic<int32_t> shown_height_{0};
};

// The process's screen.
VideoScreen& video_screen();
