/*
 * Thin wrappers over the clock, sleep, time-zone and socket calls; the socket helpers report
 * failure as false or -1.
 */
#include "platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

uint32_t platform_tick_ms() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Cut to 32 bits, the count wraps after 2^32 ms, about 49.7 days, so intervals must be taken as
  // unsigned differences.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void platform_sleep_ms(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalClock platform_local_clock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  // In a zone two hours east of UTC, tm_gmtoff is 7200, so 10:00 UTC yields the seconds of 12:00.
  localtime_r(&ts.tv_sec, &local);
  // tm_gmtoff is the local offset from UTC at that moment, daylight saving included.
  return LocalClock{int64_t(ts.tv_sec) + local.tm_gmtoff, int32_t(ts.tv_nsec / 1000000)};
}

const char* platform_camera_address(const char* text) {
  return (text != nullptr && text[0] != '\0') ? text : CAMERA_DEFAULT_ADDRESS;
}

bool platform_make_addr(const char* text, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, text, &out->sin_addr) == 1;
}

bool platform_set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool platform_set_timeouts(int fd, uint32_t ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  // 1500 ms becomes 1 s and 500000 us.
  tv.tv_usec = (ms % 1000) * 1000;
  bool rcv = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  // Both are attempted even when the first fails.
  bool snd = setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  return rcv && snd;
}

bool platform_set_rcvbuf(int fd, int bytes) {
  return setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

int platform_get_rcvbuf(int fd) {
  int value = 0;
  socklen_t len = sizeof value;
  return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &len) == 0 ? value : -1;
}

int platform_close(int fd) {
  // Returns -1 even when close fails, so the caller's descriptor is marked closed either way.
  if (fd >= 0) close(fd);
  return -1;
}
