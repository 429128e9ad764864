// The repair of unfinished recordings.
//
// avi_repair: one repair of a recording of 1,000 pictures of 60 KB that a kill
// left unfinished (file in the page cache), against one plain read of the
// same file; counters: microseconds per picture and the ratio of the repair's
// time to the read's. Wall time: the repair waits for its two flushes.
//
// avi_repair_after_kill: the recorder in a child process, killed (SIGKILL)
// at random moments, 100 times; each file is repaired and counts as a success
// when it holds every picture the child had written whole, each the bytes
// written, and ffprobe reads it with that frame count and duration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "avi_repair.h"
#include "avi_writer.h"
#include "killed_recording.h"
#include "platform.h"
#include "recorder.h"
#include "test_pictures.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string temp_dir() {
  char dir[] = "/tmp/velmo_bench_repair_XXXXXX";
  return mkdtemp(dir) != nullptr ? dir : "";
}

// An unfinished recording of `count` pictures of `size` bytes; the end of its
// pictures through `end`.
bool make_unfinished(const std::string& path, int count, size_t size, off_t* end) {
  AviFile* file = AVI_create_file(path.c_str());
  if (file == nullptr) return false;
  AVI_define_video(file, 1280, 720, 15.0, "MJPG");
  std::vector<uint8_t> picture(size, 0x5A);
  bool ok = true;
  for (int k = 0; k < count && ok; k++) ok = AVI_put_video_frame(file, picture.data(), picture.size()) == 0;
  *end = off_t(file->position);
  close(file->fd);
  std::free(file->index);
  std::free(file);
  return ok;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void avi_repair(benchmark::State& state) {
  constexpr int PICTURES = 1000;
  constexpr size_t PICTURE_SIZE = 60000;
  std::string dir = temp_dir();
  std::string path = dir + "/unfinished.avi";
  off_t end = 0;
  if (dir.empty() || !make_unfinished(path, PICTURES, PICTURE_SIZE, &end)) {
    state.SkipWithError("cannot make the file");
    return;
  }
  uint8_t provisional[AVI_HEADER_SIZE];
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0 || pread(fd, provisional, sizeof provisional, 0) != ssize_t(sizeof provisional)) {
    state.SkipWithError("cannot read the file");
    return;
  }
  std::vector<uint8_t> block(1 << 20);
  double repair_s = 0, read_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Unfinished again: provisional header, nothing after the pictures.
    if (pwrite(fd, provisional, sizeof provisional, 0) != ssize_t(sizeof provisional) || ftruncate(fd, end) != 0) {
      state.SkipWithError("cannot undo the repair");
      break;
    }
    auto start = Clock::now();
    size_t total = 0;
    for (off_t at = 0;; at += off_t(block.size())) {
      ssize_t n = pread(fd, block.data(), block.size(), at);
      if (n <= 0) break;
      total += size_t(n);
    }
    benchmark::DoNotOptimize(total);
    read_s += seconds_since(start);
    state.ResumeTiming();

    start = Clock::now();
    AviRepairResult result = avi_repair_file(path.c_str());
    repair_s += seconds_since(start);
    if (result.status != AviRepairStatus::repaired || result.pictures != PICTURES) {
      state.SkipWithError("the repair failed");
      break;
    }
  }
  close(fd);
  std::filesystem::remove_all(dir);
  double runs = double(state.iterations());
  if (runs > 0) {
    state.counters["us_per_picture"] = repair_s / runs / PICTURES * 1e6;
    state.counters["read_ms"] = read_s / runs * 1e3;
    state.counters["repair_to_read"] = repair_s / read_s;
  }
}
BENCHMARK(avi_repair)->UseRealTime()->Unit(benchmark::kMillisecond);

// "nb_frames,nb_read_packets,duration" as ffprobe reads the file.
std::string probe(const std::string& path) {
  std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_frames,nb_read_packets,duration -of csv=p=0 '" + path + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The pictures of a finished file, read through its index.
std::vector<std::vector<uint8_t>> pictures_of(const std::string& path) {
  std::vector<std::vector<uint8_t>> pictures;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return pictures;
  std::vector<uint8_t> b;
  uint8_t buffer[65536];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, in)) b.insert(b.end(), buffer, buffer + n);
  std::fclose(in);
  if (b.size() < 2056) return pictures;
  size_t index_at = 2044 + size_t(platform_le32(&b[2040]));
  if (index_at + 8 > b.size() || std::memcmp(&b[index_at], "idx1", 4) != 0) return pictures;
  size_t count = platform_le32(&b[index_at + 4]) / 16;
  for (size_t k = 0; k < count && index_at + 8 + 16 * (k + 1) <= b.size(); k++) {
    size_t at = platform_le32(&b[index_at + 8 + 16 * k + 8]);
    size_t length = platform_le32(&b[index_at + 8 + 16 * k + 12]);
    if (at + 8 + length > b.size()) break;
    pictures.emplace_back(b.begin() + long(at + 8), b.begin() + long(at + 8 + length));
  }
  return pictures;
}

void avi_repair_after_kill(benchmark::State& state) {
  constexpr int ROUNDS = 100;
  constexpr int FRAMES_PER_RUN = 30;
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t k = 0; k < 4; k++) frames.push_back(jpeg_encode(picture_scene(640, 480, k), 640, 480, Sampling::s420, 95));
  std::string dir = temp_dir();
  std::mt19937 random(1);
  int successes = 0, rounds = 0;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; round++, rounds++) {
      std::string path = dir + "/killed.avi";
      int32_t reported = record_and_kill(path, frames, FRAMES_PER_RUN, random);
      bool ok = reported >= 0;

      AviRepairResult result = avi_repair_file(path.c_str());
      auto pictures = pictures_of(path);
      ok = ok && result.status == AviRepairStatus::repaired && int32_t(result.pictures) >= reported &&
           pictures.size() == result.pictures;
      for (size_t k = 0; ok && k < pictures.size(); k++) ok = pictures[k] == frames[(k == 0 ? 0 : k - 1) % frames.size()];
      char expected[128];
      std::snprintf(expected, sizeof expected, "%.6f,%zu,%zu\n", double(pictures.size()) / 15.0, pictures.size(),
                    pictures.size());
      ok = ok && probe(path) == expected;
      successes += ok ? 1 : 0;
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["rounds"] = rounds;
  state.counters["success_pct"] = rounds > 0 ? 100.0 * successes / rounds : 0;
}
BENCHMARK(avi_repair_after_kill)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
