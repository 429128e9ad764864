/*
 * Tests the frame queue: creating and destroying it print fixed lines, frames come out in the
 * order pushed, a queue holding ten refuses the next push and leaves that frame with the caller,
 * and calls on a null queue do nothing. Each frame from make_frame carries its index both in its
 * index field and in its four data bytes. The test frees every frame it pops or that was refused;
 * destroy frees the frames still queued.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame_queue.h"
#include "test_support.h"

namespace {

StreamFrame* make_frame(uint32_t index) {
  StreamFrame* frame = stream_frame_new(4);
  frame->stamp = 0;
  frame->format = 2;
  frame->size = 4;
  frame->index = index;
  std::memcpy(frame->data, &index, 4);
  return frame;
}

TEST(FrameQueue, CreateAndDestroyPrintTheirLines) {
  FrameQueue* queue = nullptr;
  std::string out = test_capture_stdout([&] { queue = frame_queue_create(); });
  // The whole text is compared, tab and trailing spaces included, so any change to the queue's log
  // line fails here.
  EXPECT_EQ(out, " F: app_queue,\tL: 46: the queue has been created!(max item:10) \n");
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->capacity, 10);
  // Destroying a queue that still holds frames frees them (ASan checks) and
  // reports once.
  for (uint32_t i = 0; i < 3; i++) ASSERT_TRUE(frame_queue_push(queue, make_frame(i)));
  out = test_capture_stdout([&] { frame_queue_destroy(queue); });
  EXPECT_EQ(out, " F: app_queue,\tL: 85: the queue has been destroy!\n \n");
}

TEST(FrameQueue, FifoOrderAndEmptyState) {
  FrameQueue* queue = frame_queue_create();
  // Two rounds show that an emptied queue takes a full ten again and keeps their order.
  for (int round = 0; round < 2; round++) {
    for (uint32_t i = 0; i < 10; i++) ASSERT_TRUE(frame_queue_push(queue, make_frame(i)));
    EXPECT_EQ(frame_queue_count(queue), 10);
    for (uint32_t i = 0; i < 10; i++) {
      StreamFrame* frame = frame_queue_pop(queue);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->index, i);
      stream_frame_free(frame);
    }
    // Emptied: both ends are null again and the next push starts over.
    EXPECT_EQ(queue->head, nullptr);
    EXPECT_EQ(queue->tail, nullptr);
    EXPECT_EQ(frame_queue_count(queue), 0);
    EXPECT_EQ(frame_queue_pop(queue), nullptr);
    EXPECT_FALSE(frame_queue_has_frame(queue));
  }
  ASSERT_TRUE(frame_queue_push(queue, make_frame(7)));
  // One push into an emptied queue makes that frame both head and tail.
  EXPECT_EQ(queue->head, queue->tail);
  EXPECT_TRUE(frame_queue_has_frame(queue));
  frame_queue_destroy(queue);
}

TEST(FrameQueue, FullQueueRefusesAndCallerKeepsFrame) {
  FrameQueue* queue = frame_queue_create();
  for (uint32_t i = 0; i < 10; i++) ASSERT_TRUE(frame_queue_push(queue, make_frame(i)));
  StreamFrame* extra = make_frame(99);
  bool pushed = true;
  // The eleventh push is refused; extra stays the test's to free, below.
  std::string out = test_capture_stdout([&] { pushed = frame_queue_push(queue, extra); });
  EXPECT_FALSE(pushed);
  EXPECT_EQ(out, " F: app_queue,\tL: 136: the queue items is too many(max:10)! \n");
  EXPECT_EQ(frame_queue_count(queue), 10);
  StreamFrame* first = frame_queue_pop(queue);
  // The refusal leaves the queue's order alone: index 0 still comes out first.
  EXPECT_EQ(first->index, 0u);
  stream_frame_free(first);
  stream_frame_free(extra);
  frame_queue_destroy(queue);
}

TEST(FrameQueue, NullQueueIsHarmless) {
  StreamFrame* frame = make_frame(1);
  std::string out = test_capture_stdout([&] {
    EXPECT_FALSE(frame_queue_push(nullptr, frame));
    EXPECT_EQ(frame_queue_pop(nullptr), nullptr);
    EXPECT_EQ(frame_queue_count(nullptr), 0);
    EXPECT_FALSE(frame_queue_has_frame(nullptr));
    // Destroying and freeing null print nothing, as the empty output shows.
    frame_queue_destroy(nullptr);
    stream_frame_free(nullptr);
  });
  EXPECT_EQ(out, "");
  stream_frame_free(frame);
}

}  // namespace
