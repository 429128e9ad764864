// DecodeStage: the stage between the frame queue and the screen. Its thread
// takes the running preview's frames in arrival order and sends each down the
// path its format code chooses:
//   compressed (Motion JPEG): the camera's own bytes to the encoded sinks
//     (photo first, then recorder), then decoded (TurboJPEG, FFmpeg for what
//     it refuses) straight into the display sink's picture, no larger than
//     the picture is shown;
//   raw (format 4, 320 x 240 YUYV): converted to RGB24 for the display sink,
//     and compressed to JPEG for the encoded sinks when one wants it.
// A picture the camera sent over both transports (the same bytes on UDP and
// TCP within a moment, transport_copies.h) is decoded and shown once; the
// encoded sinks still get both copies, as the recorder's pacing expects.
//
// Lifecycle: construct with the frame source and the sinks, start, stop
// (wakes the thread out of its wait for a frame), join, destroy. The source
// and the sinks outlive the stage.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "picture.h"
#include "transport_copies.h"

class FrameSource;
class JpegDecoder;
struct RawConverter;
struct StreamFrame;

struct DecodeSinks {
  PictureSink* display = nullptr;  // null: nothing is decoded
  EncodedSink* photo = nullptr;
  EncodedSink* recorder = nullptr;
};

// What the stage has seen, for the link's health; read from any thread.
struct DecodeStats {
  uint64_t frames[2];   // frames taken from the queue, by transport (FRAME_FROM_UDP / _TCP)
  uint64_t copies;      // frames skipped as the other transport's copy
  uint64_t decoded;     // pictures handed to the display
  uint64_t failed;      // frames that did not decode
  uint64_t bytes;       // bytes of every frame taken
  uint32_t last_frame_ms;  // monotonic ms when the last frame was taken (0: none yet)
};

class DecodeStage {
 public:
  // `source` null: a stage fed only through handle_frame (start refuses).
  DecodeStage(FrameSource* source, DecodeSinks sinks);
  ~DecodeStage();
  DecodeStage(const DecodeStage&) = delete;
  DecodeStage& operator=(const DecodeStage&) = delete;

  // Makes the decoder and the converter and starts the thread. False when the
  // thread cannot be started (logged); a decoder that cannot be made only
  // leaves the compressed path without pictures.
  bool start();
  // Asks the thread to end and wakes it; join waits for it.
  void stop();
  void join();

  // One frame down its path, on the caller's thread: the thread's body, for
  // tests too. The frame stays the caller's.
  void handle_frame(const StreamFrame& frame);

  // The stream's size as the last frame announced it (0 before the first).
  int32_t video_width() const { return video_width_.load(std::memory_order_relaxed); }
  int32_t video_height() const { return video_height_.load(std::memory_order_relaxed); }
  DecodeStats stats() const;

 private:
  void run();
  void compressed_path(const StreamFrame& frame);
  void raw_path(const StreamFrame& frame);
  void hand_encoded(const uint8_t* jpeg, int32_t length);
  bool ensure_parts();

  FrameSource* source_;
  DecodeSinks sinks_;
  JpegDecoder* decoder_ = nullptr;
  RawConverter* converter_ = nullptr;
  bool parts_tried_ = false;
  uint8_t* jpeg_ = nullptr;  // the raw path's JPEG, made when first needed
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<int32_t> video_width_{0};
  std::atomic<int32_t> video_height_{0};
  TransportCopies transport_copies_;  // the decode thread's alone
  std::atomic<uint64_t> frames_[2] = {0, 0};
  std::atomic<uint64_t> copies_{0};
  std::atomic<uint64_t> decoded_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint32_t> last_frame_ms_{0};
};
