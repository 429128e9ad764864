// LiveView: the live picture as one object. It owns, in the order they are
// set up: the preview (preview.h: its context, queue and both receivers), the
// screen's attachment (video_screen.h), and the decode stage with its sinks
// (decode_stage.h, capture_sinks.h). Stop tears them down in reverse. Driven from one thread (the desktop program's
// user-interface thread); the sinks are fed on the decode thread.
//
// The recorder and its sink outlive Stop: a recording goes on until it is
// ended, and feeds again when the next preview runs.
#pragma once

#include <cstdint>
#include <memory>

#include "capture_sinks.h"
#include "decode_stage.h"
#include "preview.h"
#include "recorder.h"

// The link's health as the live view sees it.
struct LinkHealth {
  bool live;                 // a preview runs
  uint64_t frames_udp;       // frames taken from the queue, by transport
  uint64_t frames_tcp;
  uint64_t copies;           // frames skipped as the other transport's copy
  uint64_t pictures_shown;   // pictures presented (the process's screen)
  uint64_t pictures_replaced;  // decoded but replaced by a newer one before drawn
  uint64_t decode_failed;
  uint64_t bytes;
  uint64_t udp_lost;         // UDP frames dropped incomplete
  uint64_t tcp_lost;         // TCP frames abandoned
  bool picture_shown;        // a picture of this preview has been presented
  uint32_t age_ms;           // the shown picture: from its last byte's arrival to now, so
                             // that it grows while no newer picture comes (0: none shown)
  uint32_t last_frame_ms;    // monotonic ms of the last frame taken (0: none yet)
  int32_t width;
  int32_t height;
};

class LiveView {
 public:
  LiveView();
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Starts the preview of the camera at `address` (dotted IPv4 text, at most
  // 31 characters), drawing into the X11 window `native_window` (0: nothing
  // is drawn; photos and recordings still work). False, with nothing
  // changed, when a preview runs already, a receive thread could not be
  // started, or the address is too long.
  bool start(const char* address, uint64_t native_window);
  // Ends the decode stage, stops the preview, detaches the screen and drops
  // a photo request not yet served; harmless in every state.
  void stop();
  bool running() const { return stage_ != nullptr; }

  PhotoSink& photo() { return photo_; }
  RecordSink& record() { return record_; }
  Recorder& recorder() { return recorder_; }
  const Preview& preview() const { return preview_; }

  // The stream's size as the decode stage last saw it; 0 while no preview
  // runs.
  int32_t video_width() const;
  int32_t video_height() const;
  LinkHealth health() const;

 private:
  Recorder recorder_;
  PhotoSink photo_;
  RecordSink record_{recorder_};
  Preview preview_;
  std::unique_ptr<DecodeStage> stage_;
  // The screen's present count when this preview started.
  uint64_t presented_at_start_ = 0;
};
