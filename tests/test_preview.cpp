// The exported preview functions: their states and what they leave alone.
#include <gtest/gtest.h>

#include <vector>

#include "frame_queue.h"
#include "stream_context.h"
#include "shell.h"
#include "test_support.h"
#include "zudared.h"

// The context of the preview RV_StartPreview made (null: none).
static StreamContext* current_stream_context() {
  Preview* preview = zudared_preview();
  return preview != nullptr ? preview->context() : nullptr;
}

namespace {

// Before any start, the frame and parameter calls return 0, print nothing and write nothing into
// the caller's buffer, stamp or sizes; a stop with no preview is harmless, even twice.
TEST(Preview, WithoutPreviewNothingHappens) {
  std::vector<uint8_t> buffer(16, 0xAB);
  int64_t stamp = 7;
  int format = -1, width = -1, height = -1;
  std::string out = test_capture_stdout([&] {
    EXPECT_EQ(RV_GetVideoFrame(buffer.data(), &stamp), 0);
    EXPECT_EQ(RV_GetVideoParams(&format, &width, &height), 0);
    RV_StopPreview();
    RV_StopPreview();
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(stamp, 7);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(format, -1);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

TEST(Preview, StartStopCyclesAndSecondStart) {
  test_set_camera("127.0.0.100");
  // Two cycles show that a stop leaves nothing behind that blocks the next start.
  for (int cycle = 0; cycle < 2; cycle++) {
    std::string out = test_capture_stdout([] { ASSERT_EQ(RV_StartPreview(), 1); });
    // Each start launches exactly one tcp and one udp thread, counted from its output.
    EXPECT_EQ(test_count(out, "start thread tcp\n"), 1);
    EXPECT_EQ(test_count(out, "start thread udp\n"), 1);
    int format = 0, width = -1, height = -1;
    EXPECT_EQ(RV_GetVideoParams(&format, &width, &height), 1);
    // Before any frame arrives, the parameters read format 1 and a 0 x 0 size.
    EXPECT_EQ(format, 1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    StreamContext* first = current_stream_context();
    // A second start while running returns 0 and keeps the same running context.
    EXPECT_EQ(RV_StartPreview(), 0);
    EXPECT_EQ(current_stream_context(), first);
    EXPECT_EQ(current_stream_context()->running.load(), 1);

    // Frames still queued at the stop are freed with the queue.
    for (int i = 0; i < 3; i++) {
      // Frames are pushed straight into the queue, so the stop must free them along with it.
      StreamFrame* frame = stream_frame_new(100);
      frame->size = 100;
      frame->format = 2;
      frame_queue_push(current_stream_context()->queue, frame);
    }
    out = test_capture_stdout([] { RV_StopPreview(); });
    EXPECT_EQ(test_count(out, "the queue has been destroy!"), 1);
    EXPECT_EQ(current_stream_context(), nullptr);
  }
}

TEST(Preview, FrameCopyAndStampWords) {
  test_set_camera("127.0.0.101");
  test_capture_stdout([] { ASSERT_EQ(RV_StartPreview(), 1); });
  StreamFrame* frame = stream_frame_new(5);
  frame->size = 5;
  frame->format = 2;
  frame->index = 0;
  // A negative stamp must come back unchanged, so stamps keep their sign.
  frame->stamp = -5;
  for (int i = 0; i < 5; i++) frame->data[i] = uint8_t(i + 1);
  ASSERT_TRUE(frame_queue_push(current_stream_context()->queue, frame));

  std::vector<uint8_t> buffer(RV_FRAME_BUFFER_SIZE);
  int64_t stamp = 0;
  // The result is the byte count copied, here 5.
  EXPECT_EQ(RV_GetVideoFrame(buffer.data(), &stamp), 5);
  EXPECT_EQ(stamp, -5);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  stamp = 9;
  // With the queue empty the call returns 0 and leaves the stamp at 9.
  EXPECT_EQ(RV_GetVideoFrame(buffer.data(), &stamp), 0);
  EXPECT_EQ(stamp, 9);
  test_capture_stdout([] { RV_StopPreview(); });
}

}  // namespace
