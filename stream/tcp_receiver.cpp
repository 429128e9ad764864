#include "tcp_receiver.h"

#include "platform.h"
#include "stream_context.h"

int tcp_video_connect() { return -1; }

int tcp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  while (stream_context_running(ctx)) platform_sleep_ms(100);
  return 0;
}
