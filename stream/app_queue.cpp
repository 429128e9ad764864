/*
 * A bounded first-in-first-out list of frame pointers, kept as malloc'd nodes between `head` and
 * `tail` under the queue's mutex. A push appends and notifies one waiter; pop and wait unlink the
 * head under the lock and free its node after releasing it. A frame belongs to the queue once a
 * push succeeds and to the caller again once popped. `wakes` lets another thread end a wait early,
 * and destroy frees every frame still queued.
 */
#include "app_queue.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include "log.h"

// calloc leaves every field 0; if the data block cannot be had, the record is freed too, so a null
// result leaks nothing.
StreamFrame* stream_frame_new(uint32_t capacity) {
  auto* frame = static_cast<StreamFrame*>(std::calloc(1, sizeof(StreamFrame)));
  if (frame == nullptr) return nullptr;
  // A zero-byte request still yields a distinct block, so `data` is never null.
  frame->data = static_cast<uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
  if (frame->data == nullptr) {
    std::free(frame);
    return nullptr;
  }
  return frame;
}

void stream_frame_free(StreamFrame* frame) {
  if (frame == nullptr) return;
  std::free(frame->data);
  std::free(frame);
}

FrameQueue* app_queue_create() {
  auto* queue = new (std::nothrow) FrameQueue;
  if (queue == nullptr) {
    LOG_ERROR(" F: app_queue,\tL: %d: it fails to malloc! \n", 38);
    return nullptr;
  }
  // Every field is set here before the queue is handed out, so the first push starts from an empty
  // list.
  queue->count = 0;
  queue->capacity = APP_QUEUE_CAPACITY;
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->wakes = 0;
  LOG_INFO(" F: app_queue,\tL: %d: the queue has been created!(max item:%d) \n", 46, queue->capacity);
  return queue;
}

bool app_queue_push(FrameQueue* queue, StreamFrame* frame) {
  if (queue == nullptr) return false;
  std::lock_guard guard(queue->lock);
  // The room check comes before the node allocation, so a full queue costs no malloc; on false the
  // caller still owns the frame.
  if (queue->count >= queue->capacity) {
    LOG_DEBUG(" F: app_queue,\tL: %d: the queue items is too many(max:%d)! \n", 136, queue->capacity);
    return false;
  }
  auto* node = static_cast<QueueNode*>(std::malloc(sizeof(QueueNode)));
  if (node == nullptr) {
    LOG_ERROR(" F: app_queue,\tL: %d: it fails to malloc! \n", 145);
    return false;
  }
  queue->count++;
  node->frame = frame;
  node->next = nullptr;
  // An empty queue has a null tail, so the new node becomes the head as well.
  if (queue->tail != nullptr) {
    queue->tail->next = node;
  } else {
    queue->head = node;
  }
  queue->tail = node;
  queue->ready.notify_one();
  return true;
}

namespace {

// Unlinks the oldest node; the queue's lock is held. Null when empty.
QueueNode* unlink_head(FrameQueue* queue) {
  // Removing the last node also clears `tail`; otherwise the next push would link onto a freed
  // node.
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

StreamFrame* app_queue_pop(FrameQueue* queue) {
  if (queue == nullptr) return nullptr;
  QueueNode* node;
  {
    std::lock_guard guard(queue->lock);
    node = unlink_head(queue);
  }
  return take_frame(node);
}

StreamFrame* app_queue_wait(FrameQueue* queue, int32_t timeout_ms) {
  if (queue == nullptr) return nullptr;
  QueueNode* node;
  {
    std::unique_lock guard(queue->lock);
    // The predicate re-checks after every wake-up, so spurious wake-ups are absorbed, and a wake
    // asked for before the wait began is still seen because `wakes` persists.
    auto woken = [queue] { return queue->head != nullptr || queue->wakes > 0; };
    if (timeout_ms < 0) {
      queue->ready.wait(guard, woken);
    } else {
      queue->ready.wait_for(guard, std::chrono::milliseconds(timeout_ms), woken);
    }
    // A pending wake wins even over a queued frame, which stays for the next call; one return
    // clears all pending wakes, so two wake calls make only one wait return null. On a time-out
    // the predicate is false and unlink_head finds no head.
    if (queue->wakes > 0) {
      queue->wakes = 0;
      return nullptr;
    }
    node = unlink_head(queue);
  }
  return take_frame(node);
}

void app_queue_wake(FrameQueue* queue) {
  if (queue == nullptr) return;
  std::lock_guard guard(queue->lock);
  queue->wakes++;
  // Every waiter re-checks, but the first to return clears `wakes`, so the others go back to
  // waiting.
  queue->ready.notify_all();
}

uint16_t app_queue_count(FrameQueue* queue) {
  if (queue == nullptr) return 0;
  std::lock_guard guard(queue->lock);
  return queue->count;
}

bool app_queue_has_frame(FrameQueue* queue) {
  if (queue == nullptr) return false;
  std::lock_guard guard(queue->lock);
  return queue->head != nullptr;
}

void app_queue_destroy(FrameQueue* queue) {
  if (queue == nullptr) return;
  {
    std::lock_guard guard(queue->lock);
    QueueNode* node = queue->head;
    while (node != nullptr) {
      QueueNode* next = node->next;
      stream_frame_free(node->frame);
      std::free(node);
      node = next;
    }
    queue->head = queue->tail = nullptr;
    queue->count = 0;
  }
  delete queue;
  LOG_INFO(" F: app_queue,\tL: %d: the queue has been destroy!\n \n", 85);
}
