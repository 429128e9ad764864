// velmo_bench_feed: the sending side of bench_peers.sh's latency figures. It
// sends the pictures of a Motion JPEG file at 30 a second on a loopback
// address and writes, for each picture, when its last byte went out: one
// line "INDEX MICROSECONDS" (the steady clock, CLOCK_MONOTONIC) per picture
// and transport to LOG. The programs measured note their presents on the same
// clock (present_hook.c).
//
//   velmo_bench_feed camera ADDRESS FILE udp|tcp|both LOG
//       the simulated camera (camsim.h) on ADDRESS, for velmo;
//   velmo_bench_feed mpjpeg ADDRESS PORT FILE LOG
//       a multipart JPEG stream (the HTTP camera's MIME form, without HTTP)
//       to the first client that connects to ADDRESS:PORT, for ffplay and mpv.
//
// It runs until SIGINT or SIGTERM (or, for mpjpeg, until the client leaves).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camsim.h"
#include "camsim_mjpeg.h"
#include "stop_signals.h"

namespace {

constexpr uint32_t FPS = 30;


int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The camera's marks (camsim_mark_out) into lines, one per picture and
// transport, polled every millisecond: pictures come 33 ms apart.
int run_camera(const StopSignals& stop, const char* address, const char* file, const char* transport, FILE* log) {
  CamsimOptions options;
  options.address = address;
  options.udp = std::strcmp(transport, "tcp") != 0;
  options.tcp = std::strcmp(transport, "udp") != 0;
  options.fps = FPS;
  options.content = CAMSIM_CONTENT_MJPEG;
  options.mjpeg_path = file;
  options.command = false;
  Camsim* cam = camsim_start(options);
  if (cam == nullptr) return 1;
  uint64_t seen[2] = {0, 0};
  // Every millisecond: the marks are read when they change.
  while (!stop.wait(1)) {
    CamsimStats stats = camsim_stats(cam);
    uint64_t marks[2] = {stats.udp_last_out, stats.tcp_last_out};
    int64_t now = now_us();
    for (int i = 0; i < 2; i++) {
      if (marks[i] == 0 || marks[i] == seen[i]) continue;
      seen[i] = marks[i];
      // The mark holds the low 32 bits of the microseconds it was made at.
      int64_t sent = now - int64_t(uint32_t(uint32_t(now) - uint32_t(marks[i])));
      std::fprintf(log, "%u %lld\n", uint32_t(marks[i] >> 32), static_cast<long long>(sent));
    }
  }
  camsim_stop(cam);
  return 0;
}

bool send_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += n;
    size -= size_t(n);
  }
  return true;
}

int run_mpjpeg(const StopSignals& stop, const char* address, int port, const char* file, FILE* log) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<CamsimSpan> pictures = camsim_mjpeg_split(data.data(), data.size());
  if (pictures.empty()) {
    std::fprintf(stderr, "velmo_bench_feed: no JPEG pictures in %s\n", file);
    return 1;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, address, &at.sin_addr) != 1 || (ntohl(at.sin_addr.s_addr) >> 24) != 127 ||
      bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0) {
    std::fprintf(stderr, "velmo_bench_feed: cannot listen on loopback %s:%d\n", address, port);
    return 1;
  }
  pollfd waits[2] = {{listener, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  if (waits[0].revents == 0) {
    close(listener);
    return stop.caught() != 0 ? 0 : 1;
  }
  int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (client < 0) return 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (uint32_t index = 1; stop.caught() == 0; index++) {
    const CamsimSpan& picture = pictures[(index - 1) % pictures.size()];
    char header[128];
    int length = std::snprintf(header, sizeof header,
                               "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n", picture.size);
    if (!send_all(client, header, size_t(length)) || !send_all(client, data.data() + picture.offset, picture.size) ||
        !send_all(client, "\r\n", 2)) {
      break;
    }
    std::fprintf(log, "%u %lld\n", index, static_cast<long long>(now_us()));
    next.tv_nsec += 1000000000L / FPS;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  close(client);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StopSignals stop({SIGINT, SIGTERM}, StopSignals::second_ignored);
  bool camera = argc == 6 && std::strcmp(argv[1], "camera") == 0;
  bool mpjpeg = argc == 6 && std::strcmp(argv[1], "mpjpeg") == 0;
  if (!camera && !mpjpeg) {
    std::fprintf(stderr,
                 "usage: velmo_bench_feed camera ADDRESS FILE udp|tcp|both LOG\n"
                 "       velmo_bench_feed mpjpeg ADDRESS PORT FILE LOG\n");
    return 2;
  }
  FILE* log = std::fopen(argv[argc - 1], "w");
  if (log == nullptr) return 1;
  std::setvbuf(log, nullptr, _IOLBF, 0);
  int status = camera ? run_camera(stop, argv[2], argv[3], argv[4], log)
                      : run_mpjpeg(stop, argv[2], std::atoi(argv[3]), argv[4], log);
  std::fclose(log);
  return status;
}
