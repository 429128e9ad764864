// The encoded sinks of the live view: the photo (the next picture, once, when
// asked for) and the recording (every picture while it runs, into a
// Recorder, recorder.h). Both are fed on the decode thread and driven from
// the user-interface thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "picture.h"

class PhotoSink final : public EncodedSink {
 public:
  // Told on the decode thread when a photo was written or failed: whether
  // the whole picture was written, the file's path (empty when no name
  // could be made) and the errno of a failure (0 when saved).
  using Done = std::function<void(bool saved, const std::string& path, int error)>;

  // Set before the decode stage runs.
  void set_done(Done done) { done_ = std::move(done); }

  // Asks for the next picture; another request before it is served is the
  // same request.
  void request() { armed_.store(true, std::memory_order_relaxed); }
  // Withdraws a request not yet served; true when there was one.
  bool cancel() { return armed_.exchange(false, std::memory_order_relaxed); }
  bool pending() const { return armed_.load(std::memory_order_relaxed); }

  bool wants_picture() const override { return pending(); }
  void take_picture(const uint8_t* jpeg, int32_t length) override;

 private:
  std::atomic<bool> armed_{false};
  Done done_;
};

struct Recorder;

class RecordSink final : public EncodedSink {
 public:
  // Feeds `recorder`, which outlives the sink.
  explicit RecordSink(Recorder& recorder) : recorder_(recorder) {}

  void set_enabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  bool wants_picture() const override { return enabled(); }
  void take_picture(const uint8_t* jpeg, int32_t length) override;

 private:
  Recorder& recorder_;
  std::atomic<bool> enabled_{false};
};
