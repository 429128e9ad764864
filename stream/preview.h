// Preview: the live stream of one camera as an object. It owns the stream
// context (the address copy, the wake-up descriptor, the counters), the frame
// queue and both receive threads (TCP and UDP), and offers the frames as a
// FrameSource. Started and stopped from one thread; the frames may be taken
// on another (one consumer).
//
// Lifecycle: start(address) sets everything up and starts the threads;
// stop() stops and joins them and frees what they used; the destructor stops.
// A stopped preview may be started again, afresh.
#pragma once

#include <cstdint>
#include <memory>

#include "frame_source.h"

struct StreamContext;

class Preview final : public FrameSource {
 public:
  Preview();
  ~Preview() override;
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Starts receiving from the camera at `address` (dotted IPv4 text, at most
  // 31 characters are read; null or empty: the default address). False when
  // the preview exists already (started and not stopped since), when memory
  // is short, or when a receive thread could not be started; the last case
  // still needs a stop().
  bool start(const char* address);
  // Stops and joins both receivers, then frees the queue and every frame
  // still in it; harmless in every state. No wait_frame may run meanwhile
  // (wake() it out and let it return first).
  void stop();
  // True from a start() until stop(), even when a thread could not start.
  bool exists() const { return ctx_ != nullptr; }

  // The oldest frame without waiting; null when none waits.
  StreamFrame* take_frame();
  StreamFrame* wait_frame(int32_t timeout_ms) override;
  void wake() override;
  // Format 1 and size 0 x 0 before the first frame; zeros while none exists.
  StreamParams params() const override;

  // For the link's health: UDP frames dropped incomplete, TCP frames cut off.
  uint64_t udp_lost() const;
  uint64_t tcp_lost() const;

  // The context of the running preview (null: none), for inspection by
  // tests and benchmarks.
  StreamContext* context() const { return ctx_.get(); }

 private:
  bool start_threads();
  void stop_threads();

  std::unique_ptr<StreamContext> ctx_;
};
