// Feeds arbitrary bytes to the compressed path as camera frames: decode,
// conversion for the texture, and the display's set-up without a window. The
// input is cut into frames at each occurrence of a separator, so that one run
// goes through changes of size, sampling and range from frame to frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "decode_thread.h"
#include "decoder.h"
#include "stream_context.h"

namespace {

struct Harness {
  Harness() {
    // The pipeline's and libavcodec's messages are of no interest here.
    freopen("/dev/null", "w", stdout);
    av_log_set_level(AV_LOG_QUIET);
    decoder_init();
  }
};

// The converted picture must hold the whole of the picture last decoded:
// libswscale writes it unseen by the sanitizers, so read its last byte here,
// where a buffer made for another size shows as an overflow.
void check_converted_picture() {
  const VideoDecoder* d = video_decoder;
  if (d == nullptr || d->yuv_buffer == nullptr || d->frame->width <= 0 || d->frame->height <= 0) return;
  int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, d->frame->width, d->frame->height, 1);
  volatile uint8_t last = d->yuv_buffer[size - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  static const uint8_t separator[4] = {'F', 'R', 'A', 'M'};
  size_t start = 0;
  while (start <= size) {
    const uint8_t* hit = static_cast<const uint8_t*>(memmem(data + start, size - start, separator, 4));
    size_t end = hit != nullptr ? size_t(hit - data) : size;
    size_t len = end - start;
    if (len > FRAME_BUFFER_SIZE) len = FRAME_BUFFER_SIZE;
    // A block of the frame's exact length, so that ASan sees any read past it.
    uint8_t* frame = new uint8_t[len > 0 ? len : 1];
    if (len > 0) std::memcpy(frame, data + start, len);
    show_compressed_frame(DecodeTarget{0}, frame, int32_t(len));
    delete[] frame;
    check_converted_picture();
    start = end + 4;
  }
  return 0;
}
