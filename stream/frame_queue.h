// app_queue: the bounded first-in-first-out list of complete frames that the
// receive threads fill and one consumer empties. All operations take the
// queue's own lock and accept a null queue without harm. A push wakes a
// consumer that waits (frame_queue_wait), so no consumer needs to poll.
//
// The queue also owns the rule of what a full or lagging queue drops
// (frame_queue_offer): the receivers only hand their completed frames in. No
// other lock is taken under the queue's lock (log lines are written after it
// is released), so it is the innermost lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// One complete encoded frame. `data` is a heap block owned by the frame, at
// least `size` bytes long.
// Which of the camera's transports delivered a frame.
inline constexpr uint8_t FRAME_FROM_UDP = 0;
inline constexpr uint8_t FRAME_FROM_TCP = 1;

struct StreamFrame {
  int64_t stamp;
  int32_t format;
  uint32_t size;
  uint32_t index;  // the camera's frame number; 0 when the stream has none
  uint8_t* data;
  uint8_t transport;  // FRAME_FROM_UDP or FRAME_FROM_TCP
  // The picture's size as the camera announced it (0 when it did not).
  int32_t width;
  int32_t height;
  // Milliseconds of the monotonic clock when the frame's last byte arrived.
  uint32_t arrival_ms;
};

// A record with a data buffer of `capacity` bytes; every other field is 0.
// Null (logged) when either allocation fails: the frame is dropped.
StreamFrame* stream_frame_new(uint32_t capacity);
// Frees data, then the record; null is ignored.
void stream_frame_free(StreamFrame* frame);

struct QueueNode {
  StreamFrame* frame;
  QueueNode* next;
};

inline constexpr uint16_t FRAME_QUEUE_CAPACITY = 10;

struct FrameQueue {
  uint16_t count;
  uint16_t capacity;
  std::mutex lock;
  QueueNode* head;
  QueueNode* tail;
  // Signalled on every push and by frame_queue_wake.
  std::condition_variable ready;
  // Wake-ups asked for by frame_queue_wake and not yet seen by a waiter.
  uint32_t wakes;
};

FrameQueue* frame_queue_create();
// Appends `frame`; false when the queue is full, null or out of memory, in
// which case the caller keeps the frame.
bool frame_queue_push(FrameQueue* queue, StreamFrame* frame);
// How a frame offered to the queue makes room for itself.
enum class QueueDrop : uint8_t {
  // A UDP frame of the first assembly slot: a queue of more than 2 frames is
  // emptied first unless the new frame is a key frame.
  udp_first_slot,
  // A UDP frame of the second slot: the same beyond 5 frames, said in a log line.
  udp_second_slot,
  // A TCP frame: appended, then the oldest frames go until at least two
  // places are free (only when more than one frame is queued).
  tcp,
};

// Appends `frame` (now the queue's in every case) under the rule `drop`; a
// frame that finds no place is freed. True when it was queued. Null queue:
// the frame is freed.
bool frame_queue_offer(FrameQueue* queue, StreamFrame* frame, QueueDrop drop);

// A frame handed on by a producer that does not queue frames itself (the TCP
// framing): `take` becomes the frame's owner.
struct FrameHandoff {
  void (*take)(void* user, StreamFrame* frame) = nullptr;
  void* user = nullptr;
  void operator()(StreamFrame* frame) const { take(user, frame); }
};

// The oldest frame, unlinked and now the caller's; null when empty.
StreamFrame* frame_queue_pop(FrameQueue* queue);
uint16_t frame_queue_count(FrameQueue* queue);
// True when a frame is waiting (reads `head` under the lock).
bool frame_queue_has_frame(FrameQueue* queue);
// The oldest frame, waiting up to `timeout_ms` (negative: without limit) for
// one to arrive. Null when the time ran out or frame_queue_wake was called.
StreamFrame* frame_queue_wait(FrameQueue* queue, int32_t timeout_ms);
// Makes the current (or next) frame_queue_wait return at once, frame or not.
void frame_queue_wake(FrameQueue* queue);
// Frees the queue and every frame still in it. No other thread may use it.
void frame_queue_destroy(FrameQueue* queue);
