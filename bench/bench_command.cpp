// The command round trip on loopback: how long a command takes against a
// simulated camera that answers at once and against one that is silent (every
// attempt made, 100 ms apart); and the subnet search on a loopback /24: how
// long until a camera is found and how long stopping takes. Usage:
// velmo_bench_command [ROUNDS] (default 20 against the answering camera, a
// quarter of that against the silent one and for the search).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "camsim.h"
#include "device_search.h"
#include "log.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* what;
  const char* address;  // a loopback address of its own
  bool silent;
  const char* command;
  std::function<int()> call;
  int rounds;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool run(const Case& c, FILE* out) {
  CamsimOptions options;
  options.address = c.address;
  options.tcp = false;
  options.width = options.height = 16;
  options.fps = 1;
  options.faults.command_silent = c.silent;
  Camsim* cam = camsim_start(options);
  if (cam == nullptr) return false;
  std::snprintf(video_ip, sizeof video_ip, "%s", c.address);
  std::snprintf(command_ip, sizeof command_ip, "%s", c.address);
  if (RV_InitSocket() != 1) {
    camsim_stop(cam);
    return false;
  }
  std::vector<double> times;
  int confirmed = 0;
  for (int i = 0; i < c.rounds; i++) {
    auto start = Clock::now();
    confirmed += c.call();
    times.push_back(ms_since(start));
  }
  RV_DeinitSocket();
  camsim_stop(cam);

  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::fprintf(out, "%-18s %-22s %3d rounds  confirmed %3d  min %7.1f  median %7.1f  mean %7.1f  max %7.1f ms\n",
               c.what, c.command, c.rounds, confirmed, times.front(), times[times.size() / 2],
               sum / double(times.size()), times.back());
  return true;
}

void print_times(FILE* out, const char* what, const char* measure, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::fprintf(out, "%-18s %-22s %3zu rounds  min %7.1f  median %7.1f  mean %7.1f  max %7.1f ms\n", what, measure,
               times.size(), times.front(), times[times.size() / 2], sum / double(times.size()), times.back());
}

// Searches the /24 of 127.0.159.0, where one camera answers at .200 (late in
// the sweep, so that a stop comes in the middle of it): the time until it is
// found, and how long stop_search takes to wake and join the threads.
bool search(int rounds, FILE* out) {
  CamsimOptions options;
  options.address = "127.0.159.200";
  options.tcp = false;
  options.width = options.height = 16;
  options.fps = 1;
  Camsim* cam = camsim_start(options);
  if (cam == nullptr) return false;
  struct Found {
    std::mutex lock;
    std::condition_variable changed;
    bool any = false;
  } seen;
  SearchNotify notify = [](void* owner, const SearchList*) {
    auto* f = static_cast<Found*>(owner);
    std::lock_guard hold(f->lock);
    f->any = true;
    f->changed.notify_all();
  };
  std::vector<double> found, stop;
  for (int i = 0; i < rounds; i++) {
    seen.any = false;
    auto start = Clock::now();
    if (!start_search("127.0.159.0", &seen, notify)) break;
    {
      std::unique_lock hold(seen.lock);
      seen.changed.wait_for(hold, std::chrono::seconds(10), [&] { return seen.any; });
    }
    found.push_back(ms_since(start));
    auto stopping = Clock::now();
    stop_search();
    stop.push_back(ms_since(stopping));
  }
  camsim_stop(cam);
  if (found.empty()) return false;
  print_times(out, "subnet search", "camera .200 found", found);
  print_times(out, "subnet search", "stop_search", stop);
  return true;
}

int free_list() {
  ResolutionList* list = RV_SendGetResolution();
  std::free(list);
  return list != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The library's lines, warnings only, to standard error; the report to standard output.
  log_set_stream(stderr);
  log_set_level(LogLevel::warning);
  FILE* out = stdout;
  int rounds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 20;
  const Case cases[] = {
      {"answering camera", "127.0.0.210", false, "RV_SendClearPass", RV_SendClearPass, rounds},
      {"answering camera", "127.0.0.210", false, "RV_SendGetResolution", free_list, rounds},
      {"silent camera", "127.0.0.211", true, "RV_SendClearPass", RV_SendClearPass, rounds / 4},
      {"silent camera", "127.0.0.211", true, "RV_SendSetSSID", [] { return RV_SendSetSSID("bench"); }, rounds / 4},
  };
  std::fprintf(out, "command round trip on loopback (times per command)\n");
  bool ok = true;
  for (const Case& c : cases) {
    if (!run(c, out)) {
      std::fprintf(out, "%s: can't start the camera at %s\n", c.what, c.address);
      ok = false;
    }
  }
  if (!search(std::max(2, rounds / 4), out)) {
    std::fprintf(out, "subnet search: can't start the camera or the search\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
