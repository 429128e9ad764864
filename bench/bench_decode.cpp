// The compressed path up to a picture ready for the IYUV texture (Motion JPEG
// decode and conversion to planar 4:2:0) against FFmpeg's bare
// single-threaded decode of the same frames: "compressed_path/<case>" and its
// baseline "compressed_path/<case>_decode", whose ratio bench_main prints.
#include <benchmark/benchmark.h>

#include <map>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "decoder.h"
#include "test_pictures.h"

namespace {

constexpr int FRAME_COUNT = 8;  // a short moving scene, so no frame repeats back to back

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

// The pipeline's own decoder: decode, then convert for the texture.
void pipeline(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames) {
  VideoDecoder* decoder = decoder_create();
  size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    if (!decoder_decode(decoder, frame.data(), int32_t(frame.size())) || !decoder_convert(decoder)) {
      state.SkipWithError("a frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(decoder->yuv_buffer);
    benchmark::ClobberMemory();
  }
  decoder_free(decoder);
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

void compressed_path(benchmark::State& state, int width, int height, Sampling sampling, bool bare) {
  const auto& frames = scene_frames(width, height, sampling);
  if (bare) {
    bare_decode(state, frames);
  } else {
    pipeline(state, frames);
  }
  set_counters(state, frames);
}

BENCHMARK_CAPTURE(compressed_path, 1280x720_422, 1280, 720, Sampling::s422, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1280x720_422_decode, 1280, 720, Sampling::s422, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1280x720_420, 1280, 720, Sampling::s420, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1280x720_420_decode, 1280, 720, Sampling::s420, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1920x1080_422, 1920, 1080, Sampling::s422, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1920x1080_422_decode, 1920, 1080, Sampling::s422, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1920x1080_420, 1920, 1080, Sampling::s420, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressed_path, 1920x1080_420_decode, 1920, 1080, Sampling::s420, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
