// The desktop program's live picture, measured on loopback: the preview started
// and stopped as the main window does it (a LiveView), drawing into a plain
// window of a private X server, against the simulated camera in this process.
// One line per figure:
//   start      Start to the first picture presented, over TCP and over UDP;
//   latency    a frame's last packet sent to its picture presented (and its
//              arrival in the queue to the present);
//   frames     frames sent by the camera, taken by the decode thread, shown;
//   cpu        the process's CPU time per shown picture, whole and without the
//              camera's threads and the observer;
//   +overlay   the same with the link-health figures drawn over the picture;
//   wakeups    with no camera answering: context switches and CPU of the
//              library's threads per second; with a camera: per frame;
//   rss        resident memory before and after twenty Start/Stop cycles.
//
// An observer thread polls every millisecond (more often, it would take the
// CPU the pictures need on a two-core machine): the frame whose last byte the
// camera sent latest, with the time it noted; the indices of the frames
// waiting in the preview's queue (the first time an index is seen is when
// its receiver completed it, within one poll); and the count, time and frame
// index of the screen's presents.
#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <map>
#include <string>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "camsim.h"
#include "live_view.h"
#include "log.h"
#include "sdl_display.h"
#include "stream_context.h"
#include "test_x11.h"
#include "video_screen.h"

namespace {

FILE* out = stdout;
uint64_t panel = 0;

// The live picture, as the main window's controller owns it.
LiveView& live_view() {
  static LiveView view;
  return view;
}

// The context of the running preview (null: none).
StreamContext* current_stream_context() { return live_view().preview().context(); }

constexpr int PANEL_WIDTH = 644;  // the main window's video panel at its first size
constexpr int PANEL_HEIGHT = 424;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_us(int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double thread_cpu_ms(pthread_t thread) {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::set<pid_t> task_ids() {
  std::set<pid_t> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ids.insert(pid_t(std::atoi(entry->d_name)));
  }
  closedir(dir);
  return ids;
}

// A thread's CPU time so far from the scheduler's statistics (nanoseconds).
double task_cpu_ms(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(file, "%llu", &ns) != 1) ns = 0;
  std::fclose(file);
  return double(ns) / 1e6;
}

double tasks_cpu_ms(const std::set<pid_t>& tids) {
  double sum = 0;
  for (pid_t tid : tids) sum += task_cpu_ms(tid);
  return sum;
}

// A thread's context switches so far: voluntary ones (it waited: a wake-up
// follows each) when `voluntary`, else those forced by the scheduler.
uint64_t task_switches(pid_t tid, bool voluntary) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/status", int(tid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  char line[256];
  uint64_t sum = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (voluntary && std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) sum += std::strtoull(line + 24, nullptr, 10);
    if (!voluntary && std::strncmp(line, "nonvoluntary_ctxt_switches:", 27) == 0) {
      sum += std::strtoull(line + 27, nullptr, 10);
    }
  }
  std::fclose(file);
  return sum;
}

std::string task_name(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", int(tid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return "?";
  char name[64] = "";
  if (std::fgets(name, sizeof name, file) == nullptr) name[0] = 0;
  std::fclose(file);
  name[std::strcspn(name, "\n")] = 0;
  return name;
}

// The threads of this process but those in `except`, and their switches and
// CPU, in all and by thread name.
struct TaskLoad {
  uint64_t switches = 0;  // voluntary: the thread's own waits
  uint64_t forced = 0;    // nonvoluntary: preempted by the scheduler
  double cpu_ms = 0;
  std::map<std::string, uint64_t> by_name;
  std::map<std::string, double> cpu_by_name;
};
TaskLoad tasks_load(const std::set<pid_t>& except) {
  TaskLoad load;
  for (pid_t tid : task_ids()) {
    if (except.count(tid) != 0) continue;
    uint64_t n = task_switches(tid, true);
    load.switches += n;
    load.forced += task_switches(tid, false);
    std::string name = task_name(tid);
    load.by_name[name] += n;
    double cpu = task_cpu_ms(tid);
    load.cpu_ms += cpu;
    load.cpu_by_name[name] += cpu;
  }
  return load;
}

// "name N, name N ..." of the switches between two loads, per frame.
std::string switches_by_name(const TaskLoad& a, const TaskLoad& b, uint64_t frames) {
  std::string text;
  for (const auto& [name, n] : b.by_name) {
    auto before = a.by_name.find(name);
    uint64_t d = n - (before != a.by_name.end() ? std::min(before->second, n) : 0);
    if (d == 0) continue;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.1f", text.empty() ? "" : ", ", name.c_str(),
                  frames ? double(d) / double(frames) : double(d));
    text += part;
  }
  return text;
}

long rss_kb() {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(file);
  return kb;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct Observer {
  Camsim* cam = nullptr;
  bool udp = false;
  std::unordered_map<uint32_t, int64_t> sent;  // frame index -> its last packet seen sent
  std::thread thread;
  std::atomic<bool> stop{false};
  std::unordered_map<uint32_t, int64_t> completed;  // frame index -> first seen in the queue
  std::vector<std::pair<uint32_t, int64_t>> presents;  // frame index, present time
  uint64_t presents_unattributed = 0;                // two presents within one poll
  std::atomic<pid_t> tid{0};
};

void observe(Observer* obs) {
  obs->tid.store(gettid());
  uint64_t count = sdl_display_presented.load(std::memory_order_acquire);
  while (!obs->stop.load(std::memory_order_relaxed)) {
    // The camera notes when each frame's last byte went out (the low 32 bits
    // of the same clock's microseconds).
    CamsimStats stats = camsim_stats(obs->cam);
    uint64_t mark = obs->udp ? stats.udp_last_out : stats.tcp_last_out;
    int64_t now = now_us();
    if (mark != 0) obs->sent.emplace(uint32_t(mark >> 32), now - int64_t(uint32_t(uint32_t(now) - uint32_t(mark))));
    // Read only while the preview runs: the main thread starts and stops it
    // around this thread's life.
    FrameQueue* queue = current_stream_context() != nullptr ? current_stream_context()->queue : nullptr;
    if (queue != nullptr) {
      std::lock_guard<std::mutex> lock(queue->lock);
      int64_t seen = now_us();
      for (QueueNode* node = queue->head; node != nullptr; node = node->next) {
        obs->completed.emplace(node->frame->index, seen);
      }
    }
    ScreenStats screen = video_screen().stats();
    if (screen.presented != count) {
      obs->presents_unattributed += screen.presented - count - 1;
      obs->presents.emplace_back(screen.last_index, screen.last_present_us);
    }
    count = screen.presented;
    sleep_us(1000);
  }
}

void observer_start(Observer* obs) { obs->thread = std::thread(observe, obs); }

void observer_stop(Observer* obs) {
  obs->stop.store(true, std::memory_order_relaxed);
  if (obs->thread.joinable()) obs->thread.join();
}

CamsimOptions camera(const char* address, bool udp, uint16_t width, uint16_t height) {
  CamsimOptions options;
  options.address = address;
  options.udp = udp;
  options.tcp = !udp;
  options.width = width;
  options.height = height;
  options.fps = 30;
  options.loop_frames = 30;
  // The JPEG sizes of a real scene: about 150 KB at 1280x720, 300 KB at 1920x1080.
  options.grain = 12;
  options.command = false;
  return options;
}

// Waits until the count of presents passes `count`; false after `timeout_ms`.
bool wait_presents(uint64_t count, int timeout_ms) {
  int64_t end = now_us() + int64_t(timeout_ms) * 1000;
  while (sdl_display_presented.load(std::memory_order_acquire) <= count) {
    if (now_us() > end) return false;
    sleep_us(200);
  }
  return true;
}

bool start_to_first_picture(const char* transport, const char* address, int starts) {
  bool udp = std::strcmp(transport, "udp") == 0;
  Camsim* cam = camsim_start(camera(address, udp, 1280, 720));
  if (cam == nullptr) return false;
  std::vector<double> ms;
  for (int i = 0; i < starts; i++) {
    uint64_t count = sdl_display_presented.load(std::memory_order_acquire);
    int64_t begin = now_us();
    if (!live_view().start(address, panel)) break;
    bool shown = wait_presents(count, 5000);
    int64_t present = sdl_display_last_present_us.load(std::memory_order_relaxed);
    live_view().stop();
    if (!shown) break;
    ms.push_back(double(present - begin) / 1e3);
    sleep_us(200000);
  }
  camsim_stop(cam);
  char each[256] = "";
  size_t used = 0;
  for (double v : ms) {
    if (used < sizeof each) used += size_t(std::snprintf(each + used, sizeof each - used, " %.0f", v));
  }
  std::fprintf(out, "start %s 1280x720: first picture presented after median %.0f ms (min %.0f, max %.0f; each:%s) over %zu starts; target %s\n",
               transport, percentile(ms, 0.5), percentile(ms, 0), percentile(ms, 1), each, ms.size(),
               udp ? "<= 800 ms" : "<= 250 ms");
  std::fflush(out);
  return int(ms.size()) == starts;
}

// The link-health figures over the picture: an image the size the window
// draws them (four lines of text on a dark band).
void show_overlay(bool on) {
  constexpr int W = 300, H = 76;
  std::vector<uint8_t> argb;
  if (on) argb.assign(size_t(W) * H * 4, 0xA0);
  video_screen().set_overlay(std::move(argb), on ? W : 0, on ? H : 0);
}

bool stream_run(const char* transport, const char* address, uint16_t width, uint16_t height, int seconds,
                bool overlay = false) {
  bool udp = std::strcmp(transport, "udp") == 0;
  const char* label = overlay ? "+overlay" : "";
  show_overlay(overlay);
  Camsim* cam = camsim_start(camera(address, udp, width, height));
  if (cam == nullptr) return false;
  uint64_t first = sdl_display_presented.load(std::memory_order_acquire);
  if (!live_view().start(address, panel)) {
    camsim_stop(cam);
    return false;
  }
  bool ok = wait_presents(first, 5000);
  sleep_us(1000000);  // past the first pictures and the display's set-up
  // The camera's threads, those serving a connection included, by their names.
  std::set<pid_t> camera_tasks;
  for (pid_t tid : task_ids()) {
    if (task_name(tid).rfind("camsim", 0) == 0) camera_tasks.insert(tid);
  }

  Observer obs;
  obs.cam = cam;
  obs.udp = udp;
  observer_start(&obs);
  sleep_us(100000);
  std::set<pid_t> not_ours = camera_tasks;
  not_ours.insert(pid_t(gettid()));
  not_ours.insert(obs.tid.load());
  TaskLoad load0 = tasks_load(not_ours);
  LinkHealth health0 = live_view().health();
  CamsimStats stats0 = camsim_stats(cam);
  uint64_t shown0 = sdl_display_presented.load(std::memory_order_acquire);
  double cpu0 = process_cpu_ms(), camera_cpu0 = tasks_cpu_ms(camera_tasks), obs_cpu0 = thread_cpu_ms(obs.thread.native_handle());
  int64_t window_begin = now_us();
  sleep_us(int64_t(seconds) * 1000000);
  CamsimStats stats1 = camsim_stats(cam);
  TaskLoad load1 = tasks_load(not_ours);
  LinkHealth health1 = live_view().health();
  uint64_t shown1 = sdl_display_presented.load(std::memory_order_acquire);
  double cpu1 = process_cpu_ms(), camera_cpu1 = tasks_cpu_ms(camera_tasks), obs_cpu1 = thread_cpu_ms(obs.thread.native_handle());
  int64_t window_end = now_us();
  sleep_us(100000);
  observer_stop(&obs);
  live_view().stop();
  camsim_stop(cam);
  show_overlay(false);

  uint64_t sent = udp ? stats1.udp_frames - stats0.udp_frames : stats1.tcp_frames - stats0.tcp_frames;
  uint64_t shown = shown1 - shown0;
  // Frames taken and latencies over the same window, by the frames' indices:
  // from the first to the last frame seen in the queue inside it.
  uint32_t low = UINT32_MAX, high = 0;
  for (const auto& [index, seen] : obs.completed) {
    if (seen < window_begin || seen > window_end) continue;
    low = std::min(low, index);
    high = std::max(high, index);
  }
  std::vector<double> latency, queued_latency;
  for (const auto& [index, present] : obs.presents) {
    if (index < low || index > high) continue;
    auto sent = obs.sent.find(index);
    if (sent != obs.sent.end()) latency.push_back(double(present - sent->second) / 1e3);
    auto found = obs.completed.find(index);
    if (found != obs.completed.end()) queued_latency.push_back(double(present - found->second) / 1e3);
  }
  uint64_t taken = (health1.frames_udp + health1.frames_tcp) - (health0.frames_udp + health0.frames_tcp);
  uint64_t received = high >= low ? high - low + 1 : 0;
  double cpu = cpu1 - cpu0, camera_cpu = camera_cpu1 - camera_cpu0, obs_cpu = obs_cpu1 - obs_cpu0;
  double wall_s = double(window_end - window_begin) / 1e6;

  std::fprintf(out, "frames %s%s %ux%u 30 fps over %.1f s: sent %llu, shown %llu (%.2f%% of sent); frame numbers in the window %llu, taken by the decode stage %llu; target shown = received\n",
               transport, label, width, height, wall_s, static_cast<unsigned long long>(sent),
               static_cast<unsigned long long>(shown), sent ? 100.0 * double(shown) / double(sent) : 0,
               static_cast<unsigned long long>(received), static_cast<unsigned long long>(taken));
  std::fprintf(out, "wakeups %s%s %ux%u: library, decode and screen threads %.1f wake-ups (voluntary switches) per frame taken, %.0f per second (by thread: %s), and %.1f forced switches per frame; target <= 6 per frame\n",
               transport, label, width, height, taken ? double(load1.switches - load0.switches) / double(taken) : 0,
               double(load1.switches - load0.switches) / wall_s, switches_by_name(load0, load1, taken).c_str(),
               taken ? double(load1.forced - load0.forced) / double(taken) : 0);
  std::fprintf(out, "latency %s%s %ux%u: last packet sent -> picture presented median %.1f ms, p90 %.1f ms, max %.1f ms (%zu frames, %llu presents unattributed); frame in queue -> presented median %.1f ms (%zu frames seen queued); target median <= 8 ms\n",
               transport, label, width, height, percentile(latency, 0.5), percentile(latency, 0.9), percentile(latency, 1),
               latency.size(), static_cast<unsigned long long>(obs.presents_unattributed),
               percentile(queued_latency, 0.5), queued_latency.size());
  std::fprintf(out, "cpu %s%s %ux%u: process %.1f ms/shown frame (%.0f%% of one core), without camera and observer threads %.1f ms/shown frame (camera %.1f, observer %.2f)\n",
               transport, label, width, height, shown ? cpu / double(shown) : 0, 100.0 * cpu / (wall_s * 1e3),
               shown ? (cpu - camera_cpu - obs_cpu) / double(shown) : 0, shown ? camera_cpu / double(shown) : 0,
               shown ? obs_cpu / double(shown) : 0);
  std::fflush(out);
  return ok && shown > 0;
}

// With nothing answering at the camera's address: how often the library's
// threads wake and what they cost, over `seconds`.
bool idle_run(const char* address, int seconds) {
  std::set<pid_t> not_ours{pid_t(gettid())};
  if (!live_view().start(address, panel)) return false;
  sleep_us(1000000);  // past the start
  TaskLoad load0 = tasks_load(not_ours);
  int64_t begin = now_us();
  sleep_us(int64_t(seconds) * 1000000);
  TaskLoad load1 = tasks_load(not_ours);
  double wall_s = double(now_us() - begin) / 1e6;
  live_view().stop();
  double cpu = load1.cpu_ms - load0.cpu_ms;
  std::string by_thread;
  for (const auto& [name, ms] : load1.cpu_by_name) {
    auto before = load0.cpu_by_name.find(name);
    double d = ms - (before != load0.cpu_by_name.end() ? before->second : 0);
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.0f us/s", by_thread.empty() ? "" : ", ", name.c_str(), d * 1e3 / wall_s);
    by_thread += part;
  }
  std::fprintf(out, "wakeups idle (no camera) over %.1f s: %.1f context switches per second (%.1f forced; by thread: %s), %.3f%% of one core (by thread: %s); target <= 20 per second and < 0.2%%\n",
               wall_s, double(load1.switches - load0.switches + load1.forced - load0.forced) / wall_s,
               double(load1.forced - load0.forced) / wall_s, switches_by_name(load0, load1, uint64_t(wall_s + 0.5)).c_str(),
               100.0 * cpu / (wall_s * 1e3), by_thread.c_str());
  std::fflush(out);
  return true;
}

// Also reported after malloc_trim: memory the program freed but the allocator
// kept (the threads of each Start get arenas of their own) is then returned,
// and what remains is what the cycles really hold on to.
bool memory_cycles(const char* address, int cycles) {
  Camsim* cam = camsim_start(camera(address, false, 1920, 1080));
  if (cam == nullptr) return false;
  long before = rss_kb();
  malloc_trim(0);
  long before_trimmed = rss_kb();
  long after_first = 0, peak = before;
  bool ok = true;
  for (int i = 0; i < cycles && ok; i++) {
    uint64_t count = sdl_display_presented.load(std::memory_order_acquire);
    ok = live_view().start(address, panel) && wait_presents(count + 2, 5000);
    live_view().stop();
    long now = rss_kb();
    if (i == 0) after_first = now;
    peak = std::max(peak, now);
  }
  long after = rss_kb();
  malloc_trim(0);
  long after_trimmed = rss_kb();
  camsim_stop(cam);
  std::fprintf(out, "rss tcp 1920x1080 over %d Start/Stop cycles (3+ pictures each): before %ld KB, after the first %ld KB, after the last %ld KB, peak %ld KB; difference %+ld KB (%+ld KB since the first); target within 5 MB\n",
               cycles, before, after_first, after, peak, after - before, after - after_first);
  std::fprintf(out, "rss after malloc_trim: before %ld KB, after %ld KB, difference %+ld KB\n", before_trimmed,
               after_trimmed, after_trimmed - before_trimmed);
  std::fflush(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1) seconds = 10;
  // The library's own lines are not what we measure; VELMO_LOG still shows them.
  if (std::getenv("VELMO_LOG") == nullptr) log_set_level(LogLevel::warning);
  if (!test_x_server()) {
    std::fprintf(out, "bench_app: no X server (Xvfb) could be started.\n");
    return 1;
  }
  TestWindow window = test_window_open(PANEL_WIDTH, PANEL_HEIGHT);
  panel = window.id;

  bool ok = true;
  // "idle" as the second argument: only that figure; "1080p": only the
  // 1920x1080 runs without the overlay; "rss": only the Start/Stop cycles,
  // after five that set everything up, twenty and then eighty (memory that
  // grows with the cycles would show four times in the second).
  const char* only = argc > 2 ? argv[2] : "";
  if (std::strcmp(only, "rss") == 0) {
    ok = memory_cycles("127.0.0.205", 5) && memory_cycles("127.0.0.205", 20) && memory_cycles("127.0.0.205", 80) && ok;
    test_window_close(&window);
    return ok ? 0 : 1;
  }
  if (std::strcmp(only, "1080p") == 0) {
    ok = stream_run("udp", "127.0.0.208", 1920, 1080, seconds) && ok;
    ok = stream_run("tcp", "127.0.0.209", 1920, 1080, seconds) && ok;
    test_window_close(&window);
    return ok ? 0 : 1;
  }
  ok = idle_run("127.0.0.204", seconds) && ok;
  if (std::strcmp(only, "idle") == 0) {
    test_window_close(&window);
    return ok ? 0 : 1;
  }
  ok = start_to_first_picture("tcp", "127.0.0.205", 5) && ok;
  ok = start_to_first_picture("udp", "127.0.0.206", 5) && ok;
  ok = stream_run("udp", "127.0.0.207", 1280, 720, seconds) && ok;
  ok = stream_run("tcp", "127.0.0.207", 1280, 720, seconds) && ok;
  ok = stream_run("udp", "127.0.0.208", 1920, 1080, seconds) && ok;
  ok = stream_run("tcp", "127.0.0.209", 1920, 1080, seconds) && ok;
  ok = stream_run("tcp", "127.0.0.209", 1920, 1080, seconds, true) && ok;
  ok = memory_cycles("127.0.0.205", 20) && ok;
  test_window_close(&window);
  return ok ? 0 : 1;
}
