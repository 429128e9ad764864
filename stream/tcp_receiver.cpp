#include "tcp_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "tcp_parser.h"

namespace {

// Pauses of the receive loop, in milliseconds: the camera sees them as the
// rhythm of connection attempts. A stop ends any of them at once.
constexpr uint32_t RETRY_PAUSE_MS = 400;    // after a connection attempt that could not start
constexpr uint32_t CONNECT_PAUSE_MS = 100;  // after every connection attempt
constexpr uint32_t LOST_PAUSE_MS = 101;     // after a lost connection

void pause(StreamContext* ctx, uint32_t ms) { stream_context_wait(ctx, -1, 0, int(ms)); }

// Closes the socket of a lost connection; the next pass connects anew.
int drop_connection(StreamContext* ctx, int sock) {
  platform_close(sock);
  pause(ctx, LOST_PAUSE_MS);
  return -1;
}

// Reads what the connection holds: false when it was lost.
bool read_available(TcpStream* stream, int sock, uint8_t* chunk) {
  for (;;) {
    ssize_t n = ::recv(sock, chunk, TCP_CHUNK_SIZE, 0);
    if (n == 0) return false;  // the camera closed the connection
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    tcp_stream_feed(stream, std::span<const uint8_t>(chunk, static_cast<size_t>(n)));
    // A short read emptied the socket: spare the call that would say so.
    if (size_t(n) < TCP_CHUNK_SIZE) return true;
  }
}

// A failure that comes back with every connection attempt (no route to the
// camera) is logged when it first happens; its count goes to the log when
// the run of failures ends (an attempt that does not fail so, or the stop).
struct FailureRun {
  const char* camera;
  uint32_t count = 0;
  int error = 0;

  void failed(int errno_value) {
    if (count++ == 0) LOG_ERROR("发生错误\n");
    error = errno_value;
  }
  void end() {
    if (count > 1) {
      LOG_WARN("tcp: connecting to %s failed %u times in a row: %s\n", platform_camera_address(camera), count,
               std::strerror(error));
    }
    count = 0;
  }
};

void queue_frame(void* user, StreamFrame* frame) {
  frame_queue_offer(static_cast<StreamContext*>(user)->queue, frame, QueueDrop::tcp);
}

}  // namespace

FrameHandoff tcp_queue_handoff(StreamContext* ctx) { return FrameHandoff{queue_frame, ctx}; }

int tcp_video_connect(const char* camera, int* error) {
  *error = 0;
  // Sockets need no start-up step here.
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  // A blocking socket would hold the thread in recv past a stop request.
  if (!platform_set_nonblocking(sock)) return platform_close(sock);

  sockaddr_in addr{};
  bool valid = platform_make_addr(platform_camera_address(camera), TCP_VIDEO_PORT, &addr);

  if (!platform_set_rcvbuf(sock, TCP_RECEIVE_BUFFER)) {
    LOG_ERROR("set receive buffer fail.n");
    return platform_close(sock);
  }
  if (!valid) {
    *error = EINVAL;
    return platform_close(sock);
  }

  if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return sock;
  switch (errno) {
    case EINPROGRESS:  // the connection is under way
    case EAGAIN:
    case EINTR:  // interrupted, but the connection goes on
    case EISCONN:
      return sock;
    case EINVAL:
    case ECONNREFUSED:  // nothing listens (loopback answers at once): retry quietly
      return platform_close(sock);
    default:
      *error = errno;
      return platform_close(sock);
  }
}

int tcp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  pthread_setname_np(pthread_self(), "velmo-tcp");
  TcpStream stream;
  tcp_stream_init(&stream, ctx, tcp_queue_handoff(ctx));
  uint8_t chunk[TCP_CHUNK_SIZE];
  int sock = -1;
  FailureRun failures{ctx->address};

  while (stream_context_running(ctx)) {
    if (sock < 0) {
      ctx->tcp_attempts.fetch_add(1, std::memory_order_relaxed);
      int error = 0;
      sock = tcp_video_connect(ctx->address, &error);
      if (error != 0) {
        failures.failed(error);
      } else {
        failures.end();
      }
      if (sock < 0) {
        pause(ctx, RETRY_PAUSE_MS);
      } else {
        tcp_stream_new_connection(&stream);
      }
      pause(ctx, CONNECT_PAUSE_MS);
      continue;
    }
    // Waits for data, for the connection's end, or for a stop; errors of a
    // connection under way show up here too.
    short revents = 0;
    if (stream_context_wait(ctx, sock, POLLIN, -1, &revents) != 1) continue;
    if (!read_available(&stream, sock, chunk)) sock = drop_connection(ctx, sock);
  }

  failures.end();
  platform_close(sock);
  tcp_stream_release(&stream);
  return 0;
}
