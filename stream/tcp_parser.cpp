#include "tcp_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frame_queue.h"
#include "log.h"
#include "platform.h"

namespace {

constexpr uint8_t BOUNDARY[8] = {'B', 'o', 'u', 'n', 'd', 'a', 'r', 'y'};
constexpr uint8_t JPEG_START[2] = {0xFF, 0xD8};

constexpr uint32_t RATE_INTERVAL_MS = 1000;

uint8_t* collect_buffer_new() {
  return static_cast<uint8_t*>(std::malloc(TCP_COLLECT_CAPACITY));
}

// Appends `n` bytes to the frame being collected. A frame that would outgrow
// the buffer is abandoned: nothing is written past it, and collection stays
// off until the next start marker.
inline void marker_collect(TcpMarkerParser* parser, const uint8_t* bytes, size_t n) {
  if (!parser->collecting) return;
  size_t room = TCP_COLLECT_CAPACITY - static_cast<size_t>(parser->collected);
  if (n > room) {
    parser->collecting = 0;
    return;
  }
  std::memcpy(parser->buffer + parser->collected, bytes, n);
  parser->collected += static_cast<int32_t>(n);
}

#if defined(__x86_64__)
// On processors with AVX2: skips whole blocks of 64 bytes that hold no
// candidate (copying them) and returns where the finer search goes on.
template <bool copy>
__attribute__((target("avx2"))) const uint8_t* skip_blocks_avx2(const uint8_t* p, const uint8_t* limit,
                                                                 const uint8_t* end, uint8_t* dst) {
  const __m256i letter_b = _mm256_set1_epi8('B');
  const __m256i letter_o = _mm256_set1_epi8('o');
  while (end - p >= 65 && limit - p >= 64) {
    __m256i here0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i next0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i here1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i next1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
    if constexpr (copy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), here0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), here1);
    }
    __m256i pairs = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(here0, letter_b), _mm256_cmpeq_epi8(next0, letter_o)),
                                    _mm256_and_si256(_mm256_cmpeq_epi8(here1, letter_b), _mm256_cmpeq_epi8(next1, letter_o)));
    if (!_mm256_testz_si256(pairs, pairs)) break;
    p += 64;
    if constexpr (copy) dst += 64;
  }
  return p;
}

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool HAS_AVX2 = cpu_has_avx2();
#endif

// Where the marker rules must look at single bytes again. In state 0 only a
// 'B' followed by 'o' (or a 'B' that ends the read) can lead anywhere: a 'B'
// followed by anything else goes to state 1 and straight back to 0. Returns
// the first such 'B' in [p, limit), or `limit`; `end` (>= limit) is where the
// read ends. With `copy`, the bytes are copied to `dst` on the way (at most
// up to `limit`, possibly beyond the result).
template <bool copy>
const uint8_t* find_candidate(const uint8_t* p, const uint8_t* limit, const uint8_t* end, uint8_t* dst) {
  const uint8_t* start = p;
#if defined(__x86_64__)
  if (HAS_AVX2) p = skip_blocks_avx2<copy>(p, limit, end, dst);
#endif
#if defined(__SSE2__)
  const __m128i letter_b = _mm_set1_epi8('B');
  const __m128i letter_o = _mm_set1_epi8('o');
  auto pairs = [&](const uint8_t* at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    if constexpr (copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (at - start)), here);
    return _mm_and_si128(_mm_cmpeq_epi8(here, letter_b), _mm_cmpeq_epi8(next, letter_o));
  };
  while (end - p >= 17 && limit - p >= 16) {
    int mask = _mm_movemask_epi8(pairs(p));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < limit; p++) {
    if (*p == 'B' && (p + 1 == end || p[1] == 'o')) return p;
    if constexpr (copy) dst[p - start] = *p;
  }
  return limit;
}

// Skips (and collects) the bytes that leave state 0 unchanged and returns the
// first byte the rules must see one at a time; `end` when the read is done.
// A frame that runs out of room stops the skip at the first byte too many.
const uint8_t* marker_skip(TcpMarkerParser* parser, const uint8_t* at, const uint8_t* end) {
  const uint8_t* stop;
  if (parser->collecting) {
    size_t room = TCP_COLLECT_CAPACITY - static_cast<size_t>(parser->collected);
    const uint8_t* limit = static_cast<size_t>(end - at) > room ? at + room : end;
    stop = find_candidate<true>(at, limit, end, parser->buffer + parser->collected);
  } else {
    stop = find_candidate<false>(at, end, end, nullptr);
  }
  // In a run of B's each second one is the wrong letter behind the one
  // before: go back to the run's first 'B', where the state is still 0.
  while (stop > at && stop < end && stop[-1] == 'B') stop--;
  if (parser->collecting) parser->collected += static_cast<int32_t>(stop - at);
  return stop;
}

// Appends a run of picture bytes that holds no end marker. A picture that
// reaches the buffer's size without its end marker is abandoned.
inline void jpeg_collect(TcpJpegScanner* scanner, const uint8_t* bytes, size_t n) {
  size_t room = TCP_COLLECT_CAPACITY - static_cast<size_t>(scanner->collected);
  if (n >= room) {
    scanner->collecting = 0;
    return;
  }
  std::memcpy(scanner->buffer + scanner->collected, bytes, n);
  scanner->collected += static_cast<int32_t>(n);
}

// Counts the frame, prints the frame rate once a second and hands the frame on.
void deliver(TcpDelivery* delivery, StreamFrame* frame, int32_t width, int32_t height) {
  TcpFrameRate* rate = &delivery->rate;
  rate->counted++;
  uint32_t now = platform_tick_ms();
  delivery->ctx->tcp_frame_ms.store(now != 0 ? now : 1, std::memory_order_relaxed);
  if (now >= rate->start && now - rate->start > RATE_INTERVAL_MS) {
    LOG_DEBUG(" F: libzudared,\tL: %d: video frameRate %d, size:%4d x %d, format:%d \n", 467,
           static_cast<int>(rate->counted), width, height, frame->format);
    rate->counted = 0;
    rate->start = now;
  }

  if (delivery->handoff.take != nullptr) {
    delivery->handoff(frame);
  } else {
    stream_frame_free(frame);
  }
}

void feed_framed(TcpStream* stream, std::span<const uint8_t> bytes) {
  if (stream->delivery.ctx->marker_framing.load(std::memory_order_relaxed) == 1) {
    tcp_marker_feed(&stream->marker, bytes, tcp_deliver_frame, &stream->delivery);
  } else {
    tcp_jpeg_feed(&stream->jpeg, bytes, tcp_deliver_picture, &stream->delivery);
  }
}

}  // namespace

// ---- Marker framing --------------------------------------------------------

bool tcp_marker_init(TcpMarkerParser* parser) {
  *parser = TcpMarkerParser{};
  parser->buffer = collect_buffer_new();
  return parser->buffer != nullptr;
}

void tcp_marker_release(TcpMarkerParser* parser) {
  std::free(parser->buffer);
  *parser = TcpMarkerParser{};
}

void tcp_marker_feed(TcpMarkerParser* parser, std::span<const uint8_t> bytes, TcpContentSink sink, void* user) {
  const uint8_t* at = bytes.data();
  const uint8_t* end = at + bytes.size();
  while (at < end) {
    if (parser->state == 0) {
      at = marker_skip(parser, at, end);
      if (at == end) break;
    }

    uint8_t b = *at++;
    marker_collect(parser, &b, 1);
    if (parser->state < 8) {
      parser->state = b == BOUNDARY[parser->state] ? static_cast<uint8_t>(parser->state + 1) : 0;
      continue;
    }
    if (b == 'S') {
      if (parser->buffer == nullptr) parser->buffer = collect_buffer_new();
      parser->collecting = parser->buffer != nullptr ? 1 : 0;
      parser->collected = 0;
      parser->state = 0;
    } else if (b == 'E') {
      bool was_collecting = parser->collecting == 1;
      parser->collecting = 0;
      parser->state = 0;
      if (was_collecting) {
        // The nine marker bytes were collected too.
        sink(user, std::span<uint8_t>(parser->buffer, static_cast<size_t>(parser->collected) - TCP_MARKER_SIZE));
      }
    }
  }
}

bool parse_frame_header(std::span<uint8_t> content, TcpFrameHeader* header) {
  if (content.size() < TCP_HEADER_SIZE) return false;
  uint8_t* c = content.data();
  uint8_t stream_type = c[1];
  uint32_t payload_size = platform_le32(c + 4);
  size_t payload_length = content.size() - TCP_HEADER_SIZE;
  if (payload_size != payload_length || stream_type != 0) return false;

  header->format = c[2];
  header->index = platform_le32(c + 12);
  header->width = static_cast<int32_t>(platform_le32(c + 24));
  header->height = static_cast<int32_t>(platform_le32(c + 28));

  uint8_t* payload = c + TCP_HEADER_SIZE;
  // The camera sends the middle byte of the payload inverted.
  if (payload_length > 0) payload[payload_length / 2] = static_cast<uint8_t>(~payload[payload_length / 2]);

  // A JPEG picture may be followed by a few bytes of padding: look for its end
  // marker among the last 16 bytes, never inside the header.
  header->trailing = 0;
  if (payload_length >= 2 && payload[0] == 0xFF && payload[1] == 0xD8) {
    size_t length = content.size();
    size_t from = std::max<size_t>(length >= 16 ? length - 16 : 0, TCP_HEADER_SIZE);
    for (size_t i = from; i + 1 < length; i++) {
      if (c[i] == 0xFF && c[i + 1] == 0xD9) {
        header->trailing = static_cast<int32_t>(length - (i + 2));
        break;
      }
    }
  }
  return true;
}

// ---- JPEG scan framing -----------------------------------------------------

void tcp_jpeg_init(TcpJpegScanner* scanner) { *scanner = TcpJpegScanner{}; }

void tcp_jpeg_release(TcpJpegScanner* scanner) {
  std::free(scanner->buffer);
  *scanner = TcpJpegScanner{};
}

void tcp_jpeg_feed(TcpJpegScanner* scanner, std::span<const uint8_t> bytes, TcpContentSink sink, void* user) {
  const uint8_t* at = bytes.data();
  const uint8_t* end = at + bytes.size();
  while (at < end) {
    if (scanner->after_ff) {
      // The byte behind an FF may end a picture (D9) or start one (D8).
      uint8_t b = *at++;
      scanner->after_ff = b == 0xFF;
      if (scanner->collecting) {
        // A picture being collected always has room for one more byte.
        scanner->buffer[scanner->collected++] = b;
        if (b == 0xD9) {
          scanner->collecting = 0;
          sink(user, std::span<uint8_t>(scanner->buffer, static_cast<size_t>(scanner->collected)));
        } else if (static_cast<uint32_t>(scanner->collected) == TCP_COLLECT_CAPACITY) {
          scanner->collecting = 0;
        }
      } else if (b == 0xD8) {
        if (scanner->buffer == nullptr) scanner->buffer = collect_buffer_new();
        if (scanner->buffer == nullptr) continue;
        scanner->buffer[0] = 0xFF;
        scanner->buffer[1] = 0xD8;
        scanner->collected = 2;
        scanner->collecting = 1;
      }
      continue;
    }
    // Up to and including the next FF no byte starts or ends a picture.
    const void* hit = std::memchr(at, 0xFF, static_cast<size_t>(end - at));
    const uint8_t* stop = hit != nullptr ? static_cast<const uint8_t*>(hit) + 1 : end;
    if (scanner->collecting) jpeg_collect(scanner, at, static_cast<size_t>(stop - at));
    scanner->after_ff = hit != nullptr;
    at = stop;
  }
}

// ---- Completed frames into a context ---------------------------------------

void tcp_deliver_frame(void* user, std::span<uint8_t> content) {
  auto* delivery = static_cast<TcpDelivery*>(user);
  TcpFrameHeader header{};
  if (!parse_frame_header(content, &header)) {
    LOG_WARN(" F: libzudared,\tL: %d: stream type is not video %d \n", 484,
           static_cast<int>(content.size()) - static_cast<int>(TCP_HEADER_SIZE));
    return;
  }
  auto payload_length = static_cast<uint32_t>(content.size() - TCP_HEADER_SIZE);
  StreamFrame* frame = stream_frame_new(payload_length);
  if (frame == nullptr) return;  // out of memory: this frame is lost, the next may fit
  frame->format = header.format;
  frame->size = payload_length - static_cast<uint32_t>(header.trailing);
  frame->index = header.index;
  frame->stamp = 0;
  frame->transport = FRAME_FROM_TCP;
  frame->width = header.width;
  frame->height = header.height;
  frame->arrival_ms = platform_tick_ms();
  stream_context_set_params(delivery->ctx, header.format, header.width, header.height);
  std::memcpy(frame->data, content.data() + TCP_HEADER_SIZE, frame->size);
  deliver(delivery, frame, header.width, header.height);
}

void tcp_deliver_picture(void* user, std::span<uint8_t> picture) {
  auto* delivery = static_cast<TcpDelivery*>(user);
  StreamContext* ctx = delivery->ctx;
  StreamFrame* frame = stream_frame_new(static_cast<uint32_t>(picture.size()));
  if (frame == nullptr) return;
  frame->format = FORMAT_NONE_YET;
  frame->size = static_cast<uint32_t>(picture.size());
  frame->index = 0;
  frame->stamp = 0;
  frame->transport = FRAME_FROM_TCP;
  frame->width = ctx->width.load(std::memory_order_relaxed);
  frame->height = ctx->height.load(std::memory_order_relaxed);
  frame->arrival_ms = platform_tick_ms();
  ctx->format.store(FORMAT_NONE_YET, std::memory_order_relaxed);
  std::memcpy(frame->data, picture.data(), picture.size());
  deliver(delivery, frame, ctx->width.load(std::memory_order_relaxed), ctx->height.load(std::memory_order_relaxed));
}

// ---- One receiver's stream ------------------------------------------------

bool tcp_stream_init(TcpStream* stream, StreamContext* ctx, FrameHandoff handoff) {
  bool allocated = tcp_marker_init(&stream->marker);
  tcp_jpeg_init(&stream->jpeg);
  stream->delivery.ctx = ctx;
  stream->delivery.handoff = handoff;
  stream->delivery.rate = TcpFrameRate{0, platform_tick_ms()};
  stream->probing = 0;
  stream->probed = 0;
  return allocated;
}

void tcp_stream_release(TcpStream* stream) {
  tcp_marker_release(&stream->marker);
  tcp_jpeg_release(&stream->jpeg);
}

void tcp_stream_new_connection(TcpStream* stream) {
  // A frame cut by the lost connection is lost.
  if (stream->marker.collecting || stream->jpeg.collecting) {
    stream->delivery.ctx->tcp_lost.fetch_add(1, std::memory_order_relaxed);
  }
  stream->probing = 1;
  stream->probed = 0;
}

void tcp_stream_feed(TcpStream* stream, std::span<const uint8_t> bytes) {
  if (stream->probing && !bytes.empty()) {
    // Only a connection that begins with a JPEG start (FF D8) is read as a
    // plain picture stream; anything else keeps the markers, which skip the
    // bytes before the first start marker. A first FF that ends a read is
    // held back until the byte behind it has come.
    bool held = stream->probed == 1;
    if (!held && bytes[0] == 0xFF && bytes.size() == 1) {
      stream->probed = 1;
      return;
    }
    bool jpeg = held ? bytes[0] == JPEG_START[1] : bytes[0] == JPEG_START[0] && bytes[1] == JPEG_START[1];
    stream->probing = 0;
    stream->probed = 0;
    stream->delivery.ctx->marker_framing.store(jpeg ? 0 : 1, std::memory_order_relaxed);
    if (held) feed_framed(stream, std::span<const uint8_t>(JPEG_START, 1));
  }
  feed_framed(stream, bytes);
}
