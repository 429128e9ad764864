// Motion JPEG decoding for the IYUV texture, per picture:
//   "decode/<case>_ffmpeg"          libavcodec's decode and libswscale's
//                                   conversion to 4:2:0 (the fallback path);
//   "decode/<case>_turbo"           JpegDecoder at full size;
//   "decode/<case>_turbo_644x424"   JpegDecoder scaled for the main window's
//                                   first panel size, TurboJPEG alone;
//   "decode/<case>_split_644x424"   the same where large pictures go to two
//                                   threads (jpeg_split), as the program runs;
//   "decode/<case>_ffmpeg_bare"     libavcodec's decode alone, one thread;
//   "decode/<case>_copy_check"      telling the other transport's copy of a
//                                   picture by its bytes (transport_copies.h),
//                                   each picture arriving on UDP, then on TCP.
// bench_main prints each one's ratio to "_ffmpeg" of the same case, measured
// in the same run. The frames are a short moving scene made by the tests'
// picture helpers (libjpeg, quality 85).
#include <benchmark/benchmark.h>

#include <map>
#include <span>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ffmpeg_decoder.h"
#include "frame_queue.h"
#include "jpeg_decoder.h"
#include "test_pictures.h"
#include "transport_copies.h"

namespace {

constexpr int FRAME_COUNT = 8;  // so that no frame repeats back to back
constexpr int PANEL_W = 644;    // the main window's video panel at its first size
constexpr int PANEL_H = 424;

const std::vector<std::vector<uint8_t>>& scene_frames(int width, int height, Sampling sampling) {
  static std::map<std::tuple<int, int, Sampling>, std::vector<std::vector<uint8_t>>> made;
  auto& frames = made[{width, height, sampling}];
  if (frames.empty()) {
    for (uint32_t i = 0; i < FRAME_COUNT; i++) {
      frames.push_back(jpeg_encode(picture_scene(width, height, i), width, height, sampling, 85));
    }
  }
  return frames;
}

void set_counters(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames) {
  size_t bytes = 0;
  for (const auto& frame : frames) bytes += frame.size();
  state.counters["jpeg_kB"] = double(bytes) / double(frames.size()) / 1000;
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The fallback: decode, then convert for the texture.
void ffmpeg_path(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames) {
  FfmpegDecoder* decoder = ffmpeg_decoder_create();
  size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    if (!ffmpeg_decoder_decode(decoder, frame.data(), int32_t(frame.size())) || !ffmpeg_decoder_convert(decoder)) {
      state.SkipWithError("a frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(decoder->yuv_buffer);
    benchmark::ClobberMemory();
  }
  ffmpeg_decoder_free(decoder);
}

void turbo_path(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames, int panel_w, int panel_h,
                bool split) {
  JpegDecoder decoder;
  decoder.set_split(split);
  const JpegDecoder::Path expected = split ? JpegDecoder::Path::split : JpegDecoder::Path::turbojpeg;
  YuvPlanes picture{};
  size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    if (!decoder.decode(frame, panel_w, panel_h, &picture) || decoder.last_path() != expected) {
      state.SkipWithError("a frame did not decode the way the case is about");
      break;
    }
    benchmark::DoNotOptimize(picture.plane[0]);
    benchmark::ClobberMemory();
  }
  state.counters["width"] = picture.width;
}

// libavcodec alone: one packet in, one picture out, one thread.
void bare_decode(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    packet->data = const_cast<uint8_t*>(frame.data());
    packet->size = int(frame.size());
    if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, picture) < 0) {
      state.SkipWithError("a frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(picture->data[0]);
    benchmark::ClobberMemory();
  }
  packet->data = nullptr;
  packet->size = 0;
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

// The decode stage's check for copies, per frame taken: every other frame is
// the copy of the one before.
void copy_check(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames) {
  TransportCopies copies;
  uint32_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const auto& bytes = frames[(i / 2) % frames.size()];
    StreamFrame frame{};
    frame.data = const_cast<uint8_t*>(bytes.data());
    frame.size = uint32_t(bytes.size());
    frame.transport = i % 2 == 0 ? FRAME_FROM_UDP : FRAME_FROM_TCP;
    frame.arrival_ms = i * 17;
    found += copies.is_copy(frame);
    i++;
  }
  if (found != int64_t(i / 2)) state.SkipWithError("a copy was missed or a picture taken for one");
}

enum class Path { ffmpeg, ffmpeg_bare, turbo, turbo_panel, split_panel, copy_check };

void decode(benchmark::State& state, int width, int height, Sampling sampling, Path path) {
  const auto& frames = scene_frames(width, height, sampling);
  switch (path) {
    case Path::ffmpeg: ffmpeg_path(state, frames); break;
    case Path::ffmpeg_bare: bare_decode(state, frames); break;
    case Path::turbo: turbo_path(state, frames, 0, 0, false); break;
    case Path::turbo_panel: turbo_path(state, frames, PANEL_W, PANEL_H, false); break;
    case Path::split_panel: turbo_path(state, frames, PANEL_W, PANEL_H, true); break;
    case Path::copy_check: copy_check(state, frames); break;
  }
  set_counters(state, frames);
}

#define DECODE_CASE(name, w, h, sampling)                                                                        \
  BENCHMARK_CAPTURE(decode, name##_ffmpeg, w, h, sampling, Path::ffmpeg)->Unit(benchmark::kMillisecond);        \
  BENCHMARK_CAPTURE(decode, name##_turbo, w, h, sampling, Path::turbo)->Unit(benchmark::kMillisecond);          \
  BENCHMARK_CAPTURE(decode, name##_turbo_644x424, w, h, sampling, Path::turbo_panel)                            \
      ->Unit(benchmark::kMillisecond);                                                                           \
  BENCHMARK_CAPTURE(decode, name##_split_644x424, w, h, sampling, Path::split_panel)                             \
      ->Unit(benchmark::kMillisecond);                                                                           \
  BENCHMARK_CAPTURE(decode, name##_ffmpeg_bare, w, h, sampling, Path::ffmpeg_bare)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(decode, name##_copy_check, w, h, sampling, Path::copy_check)->Unit(benchmark::kMillisecond)

DECODE_CASE(1920x1080_422, 1920, 1080, Sampling::s422);
DECODE_CASE(1920x1080_420, 1920, 1080, Sampling::s420);
DECODE_CASE(1280x720_422, 1280, 720, Sampling::s422);
DECODE_CASE(1280x720_420, 1280, 720, Sampling::s420);

}  // namespace
