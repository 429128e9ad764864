// End to end on loopback: the simulated camera sends a pre-encoded loop of
// frames at 30 fps over one transport while a consumer drains the preview's
// queue through the exports. Reports frames delivered per frames sent and the
// receive thread's CPU time per frame.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "stream_context.h"
#include "shell.h"
#include "zudared.h"

// The context of the preview RV_StartPreview made (null: none).
static StreamContext* current_stream_context() {
  Preview* preview = zudared_preview();
  return preview != nullptr ? preview->context() : nullptr;
}

namespace {

struct Run {
  const char* transport;
  uint16_t width;
  uint16_t height;
  const char* address;
};

double thread_cpu_ms(std::thread& thread) {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool run_one(const Run& run, int seconds) {
  bool udp = std::strcmp(run.transport, "udp") == 0;
  CamsimOptions options;
  options.address = run.address;
  options.udp = udp;
  options.tcp = !udp;
  options.width = run.width;
  options.height = run.height;
  options.fps = 30;
  options.loop_frames = 30;
  // Grain gives the pattern the JPEG size of a real scene: about 150 KB at
  // 1280x720 and 300 KB at 1920x1080.
  options.grain = 12;
  Camsim* cam = camsim_start(options);
  if (cam == nullptr) return false;

  std::snprintf(video_ip, sizeof video_ip, "%s", run.address);
  if (RV_StartPreview() != 1) {
    camsim_stop(cam);
    return false;
  }
  std::thread& receiver = udp ? current_stream_context()->udp_thread : current_stream_context()->tcp_thread;

  std::vector<unsigned char> buffer(RV_FRAME_BUFFER_SIZE);
  uint64_t received = 0, bytes = 0;
  auto drain = [&] {
    int64_t stamp;
    int size = RV_GetVideoFrame(buffer.data(), &stamp);
    if (size > 0) {
      received++;
      bytes += uint64_t(size);
    }
    return size > 0;
  };

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!drain()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The camera stops first, so that every frame it sent can still arrive.
  CamsimStats before_stop = camsim_stats(cam);
  camsim_stop(cam);
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < settle) {
    if (!drain()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double cpu_ms = thread_cpu_ms(receiver);
  RV_StopPreview();

  uint64_t sent = udp ? before_stop.udp_frames : before_stop.tcp_frames;
  double ratio = sent > 0 ? double(received) / double(sent) : 0;
  std::fprintf(stderr, "e2e %s %ux%u 30 fps: sent %llu, delivered %llu (%.2f%%), lost %lld, %.0f KB/frame, receiver CPU %.3f ms/frame\n",
               run.transport, run.width, run.height, static_cast<unsigned long long>(sent),
               static_cast<unsigned long long>(received), ratio * 100, static_cast<long long>(sent) - static_cast<long long>(received),
               received ? double(bytes) / double(received) / 1024 : 0, received ? cpu_ms / double(received) : 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1) seconds = 10;
  // The library's per-frame log lines are not what we measure.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  const Run runs[] = {
      {"udp", 1280, 720, "127.0.0.201"},
      {"udp", 1920, 1080, "127.0.0.202"},
      {"tcp", 1280, 720, "127.0.0.203"},
      {"tcp", 1920, 1080, "127.0.0.204"},
  };
  bool ok = true;
  for (const Run& run : runs) ok = run_one(run, seconds) && ok;
  return ok ? 0 : 1;
}
