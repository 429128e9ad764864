#include "tcp_receiver.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform.h"
#include "stream_context.h"
#include "tcp_parser.h"
#include "zudared.h"

namespace {

// Pauses of the receive loop, in milliseconds.
constexpr uint32_t RETRY_PAUSE_MS = 400;    // after a connection attempt that could not start
constexpr uint32_t CONNECT_PAUSE_MS = 100;  // after every connection attempt
constexpr uint32_t LOST_PAUSE_MS = 100;     // after a lost connection, followed by POLL_PAUSE_MS
constexpr uint32_t POLL_PAUSE_MS = 1;       // while no data is waiting

// Closes the socket of a lost connection; the next pass connects anew.
int drop_connection(int sock) {
  platform_close(sock);
  platform_sleep_ms(LOST_PAUSE_MS);
  platform_sleep_ms(POLL_PAUSE_MS);
  return -1;
}

}  // namespace

int tcp_video_connect() {
  // Sockets need no start-up step here.
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  // A blocking socket would hold the thread in recv past a stop request.
  if (!platform_set_nonblocking(sock)) return platform_close(sock);

  // video_ip is written before the preview starts; read at most its 32 bytes.
  char text[sizeof video_ip + 1] = {};
  std::memcpy(text, video_ip, sizeof video_ip);
  sockaddr_in addr{};
  bool valid = platform_make_addr(platform_camera_address(text), TCP_VIDEO_PORT, &addr);

  if (!platform_set_rcvbuf(sock, TCP_RECEIVE_BUFFER)) {
    printf("set receive buffer fail.n");
    return platform_close(sock);
  }
  if (!valid) {
    printf("发生错误\n");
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
      printf("发生错误\n");
      return platform_close(sock);
  }
}

int tcp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  TcpStream stream;
  tcp_stream_init(&stream, ctx);
  uint8_t chunk[TCP_CHUNK_SIZE];
  int sock = -1;

  while (stream_context_running(ctx)) {
    if (sock < 0) {
      sock = tcp_video_connect();
      if (sock < 0) {
        platform_sleep_ms(RETRY_PAUSE_MS);
      } else {
        tcp_stream_new_connection(&stream);
      }
      platform_sleep_ms(CONNECT_PAUSE_MS);
      continue;
    }

    ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
    if (n == 0) {  // the camera closed the connection
      sock = drop_connection(sock);
      continue;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        platform_sleep_ms(POLL_PAUSE_MS);
      } else {
        sock = drop_connection(sock);
      }
      continue;
    }
    tcp_stream_feed(&stream, std::span<const uint8_t>(chunk, static_cast<size_t>(n)));
  }

  platform_close(sock);
  tcp_stream_release(&stream);
  return 0;
}
