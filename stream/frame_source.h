// FrameSource: where a consumer of the stream (the decode stage, velmo-cli,
// a benchmark) takes complete frames from, without knowing who fills them.
// Preview (preview.h) is the source of a live camera; QueueFrameSource is a
// source over a queue someone else fills.
#pragma once

#include <cstdint>

#include "frame_queue.h"

// The stream as its latest completed frame announced it.
struct StreamParams {
  int32_t format;
  int32_t width;
  int32_t height;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The oldest frame, now the caller's (stream_frame_free), waiting up to
  // `timeout_ms` (negative: without limit) for one. Null when the time ran
  // out, wake() was called, or the source has nothing to give.
  virtual StreamFrame* wait_frame(int32_t timeout_ms) = 0;
  // Makes a waiting (or the next) wait_frame return at once; any thread.
  virtual void wake() = 0;
  virtual StreamParams params() const = 0;
};

// A source over `queue` (not owned; it outlives the source).
class QueueFrameSource final : public FrameSource {
 public:
  explicit QueueFrameSource(FrameQueue* queue, StreamParams params = {}) : queue_(queue), params_(params) {}
  StreamFrame* wait_frame(int32_t timeout_ms) override { return frame_queue_wait(queue_, timeout_ms); }
  void wake() override { frame_queue_wake(queue_); }
  StreamParams params() const override { return params_; }

 private:
  FrameQueue* queue_;
  StreamParams params_;
};
