// Feeds arbitrary bytes as camera frames to the Motion JPEG decoders:
// FFmpeg's decode and conversion for the texture (decoder.h), and JpegDecoder
// (TurboJPEG first, FFmpeg for what it refuses) for panels of several sizes,
// into its own planes and into planes of exactly the picture's size, with
// the two-thread decoder (jpeg_split) taking pictures of any size and its
// helper starting at a place that moves from frame to frame; the
// screen's ARGB conversion then reads those planes and writes a texture's
// rows, each block ending at an inaccessible page. The
// input is cut into frames at each occurrence of a separator, so that one run
// goes through changes of size, sampling and range from frame to frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "ffmpeg_decoder.h"
#include "fuzz_pieces.h"
#include "jpeg_decoder.h"
#include "jpeg_split.h"
#include "log.h"
#include "stream_context.h"
#include "yuv_to_argb.h"

namespace {

// Planes of exactly the picture's size, each a block of its own, so that
// ASan sees any write or read past them.
class ExactPlanes : public YuvDestination {
 public:
  bool yuv_planes(int width, int height, uint8_t* plane[3], int pitch[3]) override {
    int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    int heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
    for (int i = 0; i < 3; i++) {
      buffers[i].assign(size_t(widths[i]) * heights[i], 0);
      buffers[i].shrink_to_fit();
      plane[i] = buffers[i].data();
      pitch[i] = widths[i];
    }
    return true;
  }
  std::vector<uint8_t> buffers[3];
};

// `size` bytes that end where an inaccessible page begins: libswscale is not
// seen by the sanitizers, but a read or write past the block faults.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t size) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = (size + page - 1) / page * page + page;
    void* at = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) __builtin_trap();
    base_ = static_cast<uint8_t*>(at);
    if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) __builtin_trap();
    data_ = base_ + span_ - page - size;
  }
  ~GuardedBlock() { munmap(base_, span_); }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  uint8_t* data() { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t span_ = 0;
};

// The decoded picture as the screen converts it: planes and texture rows
// without padding, each ending at a guard page.
void convert_guarded(YuvToArgb* converter, const ExactPlanes& planes, int width, int height) {
  if (!YuvToArgb::takes(width, height)) return;
  int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
  int heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
  GuardedBlock y(planes.buffers[0].size()), u(planes.buffers[1].size()), v(planes.buffers[2].size());
  GuardedBlock* blocks[3] = {&y, &u, &v};
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.kind = PICTURE_IYUV;
  for (int i = 0; i < 3; i++) {
    if (planes.buffers[i].size() != size_t(widths[i]) * heights[i]) __builtin_trap();
    std::memcpy(blocks[i]->data(), planes.buffers[i].data(), planes.buffers[i].size());
    picture.plane[i] = blocks[i]->data();
    picture.pitch[i] = widths[i];
  }
  GuardedBlock texture(size_t(width) * 4 * height);
  if (!converter->convert(picture, texture.data(), width * 4)) __builtin_trap();
}

struct Harness {
  Harness() {
    // The decoders' and libavcodec's messages are of no interest here.
    freopen("/dev/null", "w", stdout);
    log_set_level(LogLevel::off);
    av_log_set_level(AV_LOG_QUIET);
    ffmpeg = ffmpeg_decoder_create();
    for (JpegDecoder* d : {&jpeg, &jpeg_into}) d->split()->set_min_scan_bytes(0);
  }
  FfmpegDecoder* ffmpeg;
  JpegDecoder jpeg;
  JpegDecoder jpeg_into;
  ExactPlanes exact;
  YuvToArgb argb;
};

// Panels the picture is decoded for: unknown, the main window's, tiny, one
// pixel, larger than any picture.
constexpr int PANELS[][2] = {{0, 0}, {644, 424}, {160, 120}, {1, 1}, {3840, 2160}};

// The converted picture must hold the whole of the picture last decoded:
// libswscale writes it unseen by the sanitizers, so read its last byte here,
// where a buffer made for another size shows as an overflow.
void check_converted_picture(const FfmpegDecoder* d) {
  if (d->yuv_buffer == nullptr || d->frame->width <= 0 || d->frame->height <= 0) return;
  int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, d->frame->width, d->frame->height, 1);
  volatile uint8_t last = d->yuv_buffer[size - 1];
  (void)last;
}

// Every row of the picture's planes must be readable (libturbojpeg writes
// them unseen by the sanitizers): read the first and the last sample of each
// plane, where a layout made for another size shows.
void check_planes(const YuvPlanes& p) {
  if (p.width <= 0 || p.height <= 0) __builtin_trap();
  int widths[3] = {p.width, (p.width + 1) / 2, (p.width + 1) / 2};
  int heights[3] = {p.height, (p.height + 1) / 2, (p.height + 1) / 2};
  for (int i = 0; i < 3; i++) {
    if (p.plane[i] == nullptr || p.pitch[i] < widths[i]) __builtin_trap();
    volatile uint8_t first = p.plane[i][0];
    volatile uint8_t last = p.plane[i][size_t(heights[i] - 1) * p.pitch[i] + widths[i] - 1];
    (void)first;
    (void)last;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  static const uint8_t separator[4] = {'F', 'R', 'A', 'M'};
  size_t index = 0;
  fuzz_for_each_piece(data, size, separator, FRAME_BUFFER_SIZE, [&](uint8_t* frame, size_t len) {
    std::span<const uint8_t> bytes(frame, len);

    if (h.ffmpeg != nullptr && ffmpeg_decoder_decode(h.ffmpeg, frame, int32_t(len)) && ffmpeg_decoder_convert(h.ffmpeg)) {
      check_converted_picture(h.ffmpeg);
    }
    const int* panel = PANELS[(len + index) % (sizeof PANELS / sizeof PANELS[0])];
    double split_at = double((len + 3 * index++) % 10) / 10;
    h.jpeg.split()->set_split_at(split_at);
    h.jpeg_into.split()->set_split_at(1 - split_at);
    YuvPlanes picture{};
    if (h.jpeg.decode(bytes, panel[0], panel[1], &picture)) check_planes(picture);
    int width = 0, height = 0;
    if (h.jpeg_into.decode_into(bytes, panel[0], panel[1], &h.exact, &width, &height)) {
      YuvPlanes exact{{h.exact.buffers[0].data(), h.exact.buffers[1].data(), h.exact.buffers[2].data()},
                      {width, (width + 1) / 2, (width + 1) / 2},
                      width,
                      height};
      check_planes(exact);
      convert_guarded(&h.argb, h.exact, width, height);
    }
  });
  return 0;
}
