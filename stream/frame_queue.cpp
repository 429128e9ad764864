/*
 * A bounded first-in-first-out list of complete frames under one mutex, filled by the receivers
 * and emptied by one consumer. Nodes are allocated before the lock is taken, and dropped nodes and
 * log lines are handled only after it is released, so nothing under the lock allocates, frees or
 * logs. frame_queue_push leaves a refused frame with its caller; frame_queue_offer takes the frame
 * in every case and applies a per-transport rule that empties or trims the queue first. Waiters
 * sleep on `ready`; frame_queue_wake bumps `wakes` so a wait returns null at once.
 */
#include "frame_queue.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include "log.h"

// When calloc fails, `frame` is null and free(nullptr) does nothing; when only the data block
// fails, the zeroed record is freed. Both cases log and return null.
StreamFrame* stream_frame_new(uint32_t capacity) {
  auto* frame = static_cast<StreamFrame*>(std::calloc(1, sizeof(StreamFrame)));
  // A zero-byte request still yields a distinct block, so `data` is never null.
  if (frame != nullptr) frame->data = static_cast<uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
  if (frame == nullptr || frame->data == nullptr) {
    std::free(frame);
    LOG_WARN("stream: no memory for a frame of %u bytes; it is dropped.\n", capacity);
    return nullptr;
  }
  return frame;
}

void stream_frame_free(StreamFrame* frame) {
  if (frame == nullptr) return;
  std::free(frame->data);
  std::free(frame);
}

// FrameQueue declares no field initializers and `new` without parentheses leaves them unset, so
// each is set here; capacity is FRAME_QUEUE_CAPACITY (10).
FrameQueue* frame_queue_create() {
  auto* queue = new (std::nothrow) FrameQueue;
  if (queue == nullptr) {
    LOG_ERROR(" F: app_queue,\tL: %d: it fails to malloc! \n", 38);
    return nullptr;
  }
  queue->count = 0;
  queue->capacity = FRAME_QUEUE_CAPACITY;
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->wakes = 0;
  LOG_INFO(" F: app_queue,\tL: %d: the queue has been created!(max item:%d) \n", 46, queue->capacity);
  return queue;
}

namespace {

// The same value as FORMAT_I_FRAME in stream_context.h; a frame of this format never causes the
// queue to be emptied.
constexpr int32_t FORMAT_KEY_FRAME = 3;

QueueNode* node_new() {
  auto* node = static_cast<QueueNode*>(std::malloc(sizeof(QueueNode)));
  if (node == nullptr) LOG_ERROR(" F: app_queue,\tL: %d: it fails to malloc! \n", 145);
  return node;
}

// Links `node` (holding its frame) at the end; the lock is held and there is room.
void link_tail(FrameQueue* queue, QueueNode* node) {
  queue->count++;
  node->next = nullptr;
  if (queue->tail != nullptr) {
    queue->tail->next = node;
  } else {
    queue->head = node;
  }
  queue->tail = node;
  // Notifying under the lock means the woken waiter's predicate already sees the new head.
  queue->ready.notify_one();
}

// Unlinks every node; the lock is held. Returns the detached list.
QueueNode* unlink_all(FrameQueue* queue) {
  // The detached list is freed with free_nodes only after the caller has released the lock.
  QueueNode* all = queue->head;
  queue->head = queue->tail = nullptr;
  queue->count = 0;
  return all;
}

void free_nodes(QueueNode* node) {
  while (node != nullptr) {
    QueueNode* next = node->next;
    stream_frame_free(node->frame);
    std::free(node);
    node = next;
  }
}

void log_full(const FrameQueue* queue) {
  LOG_DEBUG(" F: app_queue,\tL: %d: the queue items is too many(max:%d)! \n", 136, queue->capacity);
}

}  // namespace

bool frame_queue_push(FrameQueue* queue, StreamFrame* frame) {
  if (queue == nullptr) return false;
  // The node is made before the lock is taken: nothing under it allocates or logs.
  QueueNode* node = node_new();
  if (node == nullptr) return false;
  node->frame = frame;
  {
    std::lock_guard guard(queue->lock);
    if (queue->count < queue->capacity) {
      link_tail(queue, node);
      return true;
    }
  }
  // Only the node is freed here; the frame stays the caller's, as push promises.
  std::free(node);
  log_full(queue);
  return false;
}

bool frame_queue_offer(FrameQueue* queue, StreamFrame* frame, QueueDrop drop) {
  if (queue == nullptr) {
    stream_frame_free(frame);
    return false;
  }
  QueueNode* node = node_new();
  if (node == nullptr) {
    stream_frame_free(frame);
    return false;
  }
  node->frame = frame;
  QueueNode* dropped = nullptr;  // freed once the lock is released
  QueueNode* tail_dropped = nullptr;
  bool queued = false;
  bool emptied = false;
  {
    std::lock_guard guard(queue->lock);
    // With udp_first_slot the threshold is 2: three queued frames plus a new non-key frame empty
    // the queue, leaving only the new one; with two queued it is simply appended, making three. A
    // key frame never empties the queue, and on a full queue it finds no place and is freed.
    if (drop != QueueDrop::tcp) {
      uint16_t threshold = drop == QueueDrop::udp_first_slot ? 2 : 5;
      if (queue->count > threshold && frame->format != FORMAT_KEY_FRAME) {
        dropped = unlink_all(queue);
        emptied = true;
      }
    }
    // After emptying, `count` is 0, so an emptied queue always takes the new frame.
    if (queue->count < queue->capacity) {
      link_tail(queue, node);
      queued = true;
    }
    if (drop == QueueDrop::tcp && queue->count > 1) {
      // The oldest frames go until two places are free.
      while (queue->head != nullptr && queue->count + 1 >= queue->capacity) {
        QueueNode* old = queue->head;
        queue->head = old->next;
        if (queue->head == nullptr) queue->tail = nullptr;
        queue->count--;
        old->next = nullptr;
        if (tail_dropped != nullptr) {
          tail_dropped->next = old;
        } else {
          dropped = old;
        }
        tail_dropped = old;
      }
    }
  }
  // free_nodes frees each frame and node outside the lock; a null list does nothing.
  free_nodes(dropped);
  if (emptied && drop == QueueDrop::udp_second_slot) {
    LOG_DEBUG(" F: libzudared,\tL: %d: throw a frame when items > 5 && not a I frame. \n", 218);
  }
  // A refused frame is not in any node list, so it and its unused node are freed separately here.
  if (!queued) {
    log_full(queue);
    stream_frame_free(frame);
    std::free(node);
  }
  return queued;
}

namespace {

// Unlinks the oldest node; the queue's lock is held. Null when empty.
QueueNode* unlink_head(FrameQueue* queue) {
  QueueNode* node = queue->head;
  if (node == nullptr) return nullptr;
  queue->count--;
  queue->head = node->next;
  if (queue->head == nullptr) queue->tail = nullptr;
  return node;
}

StreamFrame* take_frame(QueueNode* node) {
  if (node == nullptr) return nullptr;
  StreamFrame* frame = node->frame;
  std::free(node);
  return frame;
}

}  // namespace

StreamFrame* frame_queue_pop(FrameQueue* queue) {
  if (queue == nullptr) return nullptr;
  QueueNode* node;
  {
    std::lock_guard guard(queue->lock);
    node = unlink_head(queue);
  }
  return take_frame(node);
}

// Waits as app_queue's wait does: a pending wake returns null and is cleared, even when a frame is
// queued.
StreamFrame* frame_queue_wait(FrameQueue* queue, int32_t timeout_ms) {
  if (queue == nullptr) return nullptr;
  QueueNode* node;
  {
    std::unique_lock guard(queue->lock);
    auto woken = [queue] { return queue->head != nullptr || queue->wakes > 0; };
    if (timeout_ms < 0) {
      queue->ready.wait(guard, woken);
    } else {
      queue->ready.wait_for(guard, std::chrono::milliseconds(timeout_ms), woken);
    }
    if (queue->wakes > 0) {
      queue->wakes = 0;
      return nullptr;
    }
    node = unlink_head(queue);
  }
  return take_frame(node);
}

void frame_queue_wake(FrameQueue* queue) {
  if (queue == nullptr) return;
  std::lock_guard guard(queue->lock);
  queue->wakes++;
  queue->ready.notify_all();
}

uint16_t frame_queue_count(FrameQueue* queue) {
  if (queue == nullptr) return 0;
  std::lock_guard guard(queue->lock);
  return queue->count;
}

bool frame_queue_has_frame(FrameQueue* queue) {
  if (queue == nullptr) return false;
  std::lock_guard guard(queue->lock);
  return queue->head != nullptr;
}

// The list is detached under the lock and freed after it; no other thread may still hold the
// queue, since it is deleted right after.
void frame_queue_destroy(FrameQueue* queue) {
  if (queue == nullptr) return;
  QueueNode* left;
  {
    std::lock_guard guard(queue->lock);
    left = unlink_all(queue);
  }
  free_nodes(left);
  delete queue;
  LOG_INFO(" F: app_queue,\tL: %d: the queue has been destroy!\n \n", 85);
}
