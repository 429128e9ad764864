// The command round trip on loopback: how long a command takes against a
// simulated camera that answers at once and against one that is silent (every
// attempt made, 100 ms apart). Usage: velmo_bench_command [ROUNDS] (default 20
// against the answering camera, a quarter of that against the silent one).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "camsim.h"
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

// The library's diagnostics go to /dev/null, the report to the real output.
FILE* report_output() {
  std::fflush(stdout);
  int copy = dup(STDOUT_FILENO);
  int null_fd = open("/dev/null", O_WRONLY);
  if (copy < 0 || null_fd < 0) return stdout;
  dup2(null_fd, STDOUT_FILENO);
  close(null_fd);
  FILE* out = fdopen(copy, "w");
  return out != nullptr ? out : stdout;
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

int free_list() {
  ResolutionList* list = RV_SendGetResolution();
  std::free(list);
  return list != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  FILE* out = report_output();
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
  return ok ? 0 : 1;
}
