/*
 * Runs the decode thread, which takes frames from the FrameSource and routes each by its format to
 * the encoded sinks and the display sink. It counts what it sees in relaxed atomics that any
 * thread may read. start makes the decoder and converter once, then spawns run. stop clears
 * running_ and wakes the source so the thread's wait returns. The destructor stops and joins
 * before it frees the parts the thread uses. PictureDestination lets the JPEG decoder write
 * straight into the display sink's picture buffer.
 */
#include "decode_stage.h"

#include <pthread.h>

#include <cstring>
#include <new>
#include <span>
#include <system_error>

#include "raw_converter.h"
#include "frame_queue.h"
#include "jpeg_decoder.h"
#include "log.h"
#include "platform.h"
#include "frame_source.h"
#include "stream_context.h"

namespace {

// Lends the display sink's picture to the decoder, laid out for the size the
// decoder asks for.
class PictureDestination final : public YuvDestination {
 public:
  explicit PictureDestination(Picture* picture) : picture_(picture) {}
  // Called by the decoder with the size it will produce; the IYUV layout gives three packed
  // planes, and a false return makes the decode fail.
  bool yuv_planes(int width, int height, uint8_t* plane[3], int pitch[3]) override {
    if (!picture_layout(picture_, PICTURE_IYUV, width, height)) return false;
    for (int i = 0; i < 3; i++) {
      plane[i] = picture_->plane[i];
      pitch[i] = picture_->pitch[i];
    }
    return true;
  }

 private:
  Picture* picture_;
};

}  // namespace

DecodeStage::DecodeStage(FrameSource* source, DecodeSinks sinks) : source_(source), sinks_(sinks) {}

// Stop and join come first, so the thread no longer touches the decoder, the converter or jpeg_
// when they are freed.
DecodeStage::~DecodeStage() {
  stop();
  join();
  delete decoder_;
  raw_converter_destroy(converter_);
  delete[] jpeg_;
}

bool DecodeStage::ensure_parts() {
  // Creation is one-shot: a failed allocation is not retried. handle_frame calls this too, so a
  // stage fed directly by tests also gets its parts.
  if (!parts_tried_) {
    parts_tried_ = true;
    decoder_ = new (std::nothrow) JpegDecoder;
    if (decoder_ == nullptr) LOG_ERROR("decode: no memory for the decoder; no picture is shown.\n");
    // A null converter only makes raw_path return at once.
    converter_ = raw_converter_create();
  }
  return true;
}

bool DecodeStage::start() {
  // A running thread is left alone and counts as success, so start never spawns a second thread.
  if (thread_.joinable()) return true;
  if (source_ == nullptr) {
    LOG_ERROR("start preview: the decode stage has no frame source.\n");
    return false;
  }
  ensure_parts();
  running_.store(true, std::memory_order_relaxed);
  try {
    thread_ = std::thread(&DecodeStage::run, this);
  } catch (const std::system_error& error) {
    // Cleared again so that a later stop sees nothing running and does not wake the source.
    running_.store(false, std::memory_order_relaxed);
    LOG_ERROR("start preview: the decode thread cannot be started (%s).\n", error.what());
    return false;
  }
  return true;
}

void DecodeStage::stop() {
  // The exchange makes stop idempotent: only the call that actually clears the flag wakes the
  // source.
  if (!running_.exchange(false, std::memory_order_relaxed)) return;
  if (source_ != nullptr) source_->wake();
}

void DecodeStage::join() {
  if (thread_.joinable()) thread_.join();
}

void DecodeStage::run() {
  pthread_setname_np(pthread_self(), "velmo-decode");
  while (running_.load(std::memory_order_relaxed)) {
    StreamFrame* frame = source_->wait_frame(-1);
    if (frame == nullptr) continue;  // woken: the loop's test decides
    handle_frame(*frame);
    // handle_frame keeps no reference to the frame, so it is freed right after.
    stream_frame_free(frame);
  }
}

DecodeStats DecodeStage::stats() const {
  // Each counter is loaded on its own, so one snapshot may mix counts from adjacent frames.
  return DecodeStats{{frames_[0].load(std::memory_order_relaxed), frames_[1].load(std::memory_order_relaxed)},
                     copies_.load(std::memory_order_relaxed),
                     decoded_.load(std::memory_order_relaxed),
                     failed_.load(std::memory_order_relaxed),
                     bytes_.load(std::memory_order_relaxed),
                     last_frame_ms_.load(std::memory_order_relaxed)};
}

void DecodeStage::handle_frame(const StreamFrame& frame) {
  ensure_parts();
  // Any transport other than TCP is counted in slot 0.
  frames_[frame.transport == FRAME_FROM_TCP ? 1 : 0].fetch_add(1, std::memory_order_relaxed);
  bytes_.fetch_add(frame.size, std::memory_order_relaxed);
  uint32_t now = platform_tick_ms();
  // A tick of 0 is stored as 1, so 0 keeps meaning that no frame has been taken yet.
  last_frame_ms_.store(now != 0 ? now : 1, std::memory_order_relaxed);
  // Empty frames still count in the frame, byte and time statistics but take no path.
  if (frame.size == 0 || frame.data == nullptr) return;
  // The size is updated only when the frame announces one, so frames without a size keep the last
  // known value.
  if (frame.width > 0 && frame.height > 0) {
    video_width_.store(frame.width, std::memory_order_relaxed);
    video_height_.store(frame.height, std::memory_order_relaxed);
  }
  // The frame's own format code chooses the path: the context's may already
  // belong to a newer frame.
  if (frame.format == FORMAT_RAW_YUYV) {
    raw_path(frame);
  } else {
    compressed_path(frame);
  }
}

void DecodeStage::hand_encoded(const uint8_t* jpeg, int32_t length) {
  // The photo comes first, then the recorder.
  if (sinks_.photo != nullptr && sinks_.photo->wants_picture()) sinks_.photo->take_picture(jpeg, length);
  if (sinks_.recorder != nullptr && sinks_.recorder->wants_picture()) sinks_.recorder->take_picture(jpeg, length);
}

void DecodeStage::compressed_path(const StreamFrame& frame) {
  // The camera's own picture, exactly as it came out of the queue; whether
  // it decodes does not matter to the photo or the recording.
  hand_encoded(frame.data, int32_t(frame.size));
  // The copy check comes after hand_encoded, so the encoded sinks get both transports' copies
  // while only one is decoded.
  if (transport_copies_.is_copy(frame)) {
    copies_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (sinks_.display == nullptr || decoder_ == nullptr) return;
  int32_t shown_w = 0, shown_h = 0;
  // A 0 x 0 answer lets the decoder produce its full size.
  sinks_.display->shown_size(&shown_w, &shown_h);
  Picture* picture = sinks_.display->picture_buffer();
  PictureDestination destination(picture);
  if (!decoder_->decode_into(std::span<const uint8_t>(frame.data, frame.size), shown_w, shown_h, &destination,
                             nullptr, nullptr)) {
    failed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The metadata is written only after a successful decode, just before the picture is handed
  // over.
  picture->frame_index = frame.index;
  picture->transport = frame.transport;
  picture->arrival_ms = frame.arrival_ms;
  sinks_.display->picture_ready();
  decoded_.fetch_add(1, std::memory_order_relaxed);
}

void DecodeStage::raw_path(const StreamFrame& frame) {
  if (converter_ == nullptr) return;
  // A frame that does not hold a whole picture leaves no new picture to
  // compress or draw (app_codec reports it).
  if (raw_converter_to_rgb(converter_, std::span<const uint8_t>(frame.data, frame.size)) != RAW_HEIGHT) return;
  std::span<const uint8_t> rgb = raw_converter_rgb(converter_);

  // The JPEG is made only when a sink will take it, sparing the compression on most frames.
  bool wanted = (sinks_.photo != nullptr && sinks_.photo->wants_picture()) ||
                (sinks_.recorder != nullptr && sinks_.recorder->wants_picture());
  if (wanted) {
    // Sized for any picture's JPEG, so that no picture is dropped.
    if (jpeg_ == nullptr) jpeg_ = new (std::nothrow) uint8_t[RAW_JPEG_BLOCK];
    int32_t size = 0;
    if (jpeg_ != nullptr) size = raw_converter_to_jpeg(rgb, std::span<uint8_t>(jpeg_, RAW_JPEG_BLOCK));
    LOG_DEBUG(" F: velmoDlg,\tL: %d: jpeg size is %d \n", 601, size);
    // A size of 0 means the compression failed or did not fit, and then no sink is called.
    if (size > 0) hand_encoded(jpeg_, size);
  }
  if (transport_copies_.is_copy(frame)) {
    copies_.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  if (sinks_.display == nullptr) return;
  Picture* picture = sinks_.display->picture_buffer();
  // The layout has a pitch of 960, matching the converter's line size, so a single memcpy of 960 *
  // 240 = 230400 bytes copies the whole picture.
  if (!picture_layout(picture, PICTURE_RGB24, RAW_WIDTH, RAW_HEIGHT)) return;
  std::memcpy(picture->plane[0], rgb.data(), RAW_RGB_SIZE);
  picture->frame_index = frame.index;
  picture->transport = frame.transport;
  picture->arrival_ms = frame.arrival_ms;
  sinks_.display->picture_ready();
  decoded_.fetch_add(1, std::memory_order_relaxed);
}
