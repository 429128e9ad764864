// The recorder per frame: a 1280x720-sized JPEG offered once per 66 ms slot,
// so that every frame writes one picture to the file (the previous frame) and
// is kept as the new last frame; against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recorder.h"
#include "shell.h"
#include "zudared.h"

namespace {

constexpr size_t FRAME_SIZE = 180000;  // a typical 1280x720 JPEG
constexpr int FRAMES_PER_FILE = 256;   // keeps each file under 50 MB

uint32_t bench_now = 0;
uint32_t bench_clock() { return bench_now; }

void recorder_add_frame(benchmark::State& state) {
  char dir[] = "/tmp/velmo_bench_rec_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path = std::string(dir) + "/bench.avi";
  std::vector<uint8_t> frame(FRAME_SIZE, 0x5A);
  zudared_recorder().now_ms = bench_clock;
  int in_file = 0;
  for (auto _ : state) {
    if (in_file == 0) {
      state.PauseTiming();
      RV_SetVideoParams(1280, 720, 15);
      if (RV_StartRecord(path.c_str()) != 1) {
        state.SkipWithError("cannot record");
        break;
      }
      state.ResumeTiming();
    }
    bench_now += 66;
    RV_AddVideoData(frame.data(), int(frame.size()));
    if (++in_file == FRAMES_PER_FILE) {
      state.PauseTiming();
      RV_StopRecord();
      in_file = 0;
      state.ResumeTiming();
    }
  }
  RV_StopRecord();
  zudared_recorder().now_ms = local_clock_now;
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_SIZE));
}
BENCHMARK(recorder_add_frame);

void recorder_add_frame_memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(FRAME_SIZE, 0x5A), to(FRAME_SIZE);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), FRAME_SIZE);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_SIZE));
}
BENCHMARK(recorder_add_frame_memcpy);

}  // namespace
