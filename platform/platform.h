// The few operating-system services every module shares: a wrapping millisecond
// tick count, sleeping, the local wall clock, and small socket helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

// Milliseconds of the monotonic clock as an unsigned 32-bit value that wraps.
uint32_t platform_tick_ms();

void platform_sleep_ms(uint32_t ms);

// Local wall time: seconds since 1970-01-01 00:00 local time, plus milliseconds.
struct LocalClock {
  int64_t seconds;
  int32_t millis;
};
LocalClock platform_local_clock();

// The camera's address when none is configured.
inline constexpr const char* CAMERA_DEFAULT_ADDRESS = "192.168.10.123";

// The address text to use for the camera: `text` unless it is empty (or null),
// else the default address.
const char* platform_camera_address(const char* text);

// Fills `out` with the IPv4 address `text` and `port`; false when `text` is no
// dotted IPv4 address.
bool platform_make_addr(const char* text, uint16_t port, sockaddr_in* out);

bool platform_set_nonblocking(int fd);
// SO_RCVTIMEO and SO_SNDTIMEO, in milliseconds; true when both were set.
bool platform_set_timeouts(int fd, uint32_t ms);
// Asks for a receive buffer of `bytes`; true when the request was accepted
// (the kernel may still clamp it).
bool platform_set_rcvbuf(int fd, int bytes);
// The receive buffer the kernel actually gave the socket, or -1.
int platform_get_rcvbuf(int fd);

// Closes `fd` when it is not negative and returns -1, for `fd = platform_close(fd)`.
int platform_close(int fd);

// Reads a little-endian value from `p` (which needs no alignment).
inline uint16_t platform_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t platform_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void platform_put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void platform_put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
