// Framing of the camera's TCP byte stream, without sockets.
//
// Two framings:
//  - markers: every frame stands between "BoundaryS" and "BoundaryE" and
//    begins with a 32-byte header (TcpMarkerParser, parse_frame_header,
//    tcp_deliver_frame);
//  - JPEG scan: a plain Motion JPEG byte stream, cut into pictures from FF D8
//    to the next FF D9 (TcpJpegScanner, tcp_deliver_picture).
// TcpStream puts them together the way the receive thread uses them: a
// connection whose first bytes are a JPEG start (FF D8) is scanned for JPEG
// pictures, any other keeps the markers; completed frames are handed to the
// stream's owner (FrameHandoff), which decides where they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame_queue.h"
#include "stream_context.h"

// The collection buffer of either framing; nothing larger is ever queued.
inline constexpr uint32_t TCP_COLLECT_CAPACITY = FRAME_BUFFER_SIZE;
inline constexpr uint32_t TCP_HEADER_SIZE = 32;
inline constexpr uint32_t TCP_MARKER_SIZE = 9;  // "BoundaryS", "BoundaryE"

// Receives one complete unit of a framing: the content between the markers
// (header and payload) or one whole JPEG picture. The bytes lie in the
// parser's collection buffer; the sink may change them in place, and they stay
// valid only until the sink returns.
using TcpContentSink = void (*)(void* user, std::span<uint8_t> content);

// ---- Marker framing --------------------------------------------------------

struct TcpMarkerParser {
  uint8_t* buffer;     // TCP_COLLECT_CAPACITY bytes; null while unallocated
  int32_t collected;   // bytes in `buffer`
  uint8_t collecting;  // 1 between a start marker and the next end marker
  uint8_t state;       // letters of "Boundary" matched, 0 to 8
};

// Allocates the collection buffer; false (parser still usable) when that
// failed, in which case the next start marker tries again.
bool tcp_marker_init(TcpMarkerParser* parser);
void tcp_marker_release(TcpMarkerParser* parser);

// Runs every byte of `bytes`, in order, through the marker rules:
//  - while collecting, the byte is appended (marker bytes too); a frame whose
//    content and end marker outgrow the buffer is abandoned;
//  - "Boundary" is matched letter by letter; a wrong letter returns to the
//    start and is not looked at again as a possible 'B';
//  - after all eight letters, 'S' starts collecting anew, 'E' stops and hands
//    a frame being collected to `sink`, any other byte keeps waiting.
// A frame may be spread over any number of calls.
void tcp_marker_feed(TcpMarkerParser* parser, std::span<const uint8_t> bytes, TcpContentSink sink, void* user);

// The header fields of a frame that parse_frame_header accepted.
struct TcpFrameHeader {
  uint32_t index;    // offset 12
  int32_t format;    // offset 2
  int32_t width;     // offset 24
  int32_t height;    // offset 28
  int32_t trailing;  // bytes behind the JPEG end marker FF D9, 0 to 14
};

// Checks the content of one frame (header and payload, without markers).
// True for a video frame (stream type 0 at offset 1) whose payload size
// (offset 4) is the content length minus 32; then it also restores the
// inverted payload byte (at payload size / 2) in place and fills `header`.
// Anything else is false.
bool parse_frame_header(std::span<uint8_t> content, TcpFrameHeader* header);

// ---- JPEG scan framing -----------------------------------------------------

struct TcpJpegScanner {
  uint8_t* buffer;     // TCP_COLLECT_CAPACITY bytes; allocated at the first picture
  int32_t collected;
  uint8_t collecting;  // 1 inside a picture
  uint8_t after_ff;    // the previous byte was FF
};

void tcp_jpeg_init(TcpJpegScanner* scanner);
void tcp_jpeg_release(TcpJpegScanner* scanner);

// A picture starts at FF D8 and ends with the next FF D9, both included; one
// that would grow beyond TCP_COLLECT_CAPACITY bytes is abandoned.
void tcp_jpeg_feed(TcpJpegScanner* scanner, std::span<const uint8_t> bytes, TcpContentSink sink, void* user);

// ---- Completed frames handed on ------------------------------------------

// Frames completed since the last frame-rate line, and when that line was
// printed (platform_tick_ms).
struct TcpFrameRate {
  uint32_t counted;
  uint32_t start;
};

struct TcpDelivery {
  StreamContext* ctx;  // the stream parameters and counters
  TcpFrameRate rate;
  FrameHandoff handoff;  // none: frames are freed
};

// TcpContentSink for the marker framing, `user` a TcpDelivery: checks the
// header, copies the payload (without the bytes behind a JPEG end marker) into
// a new frame, updates the context's format, width and height and hands the
// frame on. A frame that fails the check is reported and dropped.
void tcp_deliver_frame(void* delivery, std::span<uint8_t> content);

// TcpContentSink for the JPEG scan, `user` a TcpDelivery: hands the whole
// picture on as a frame of format 1 and sets the context's format to 1.
void tcp_deliver_picture(void* delivery, std::span<uint8_t> picture);

// ---- One receiver's stream ------------------------------------------------

struct TcpStream {
  TcpMarkerParser marker;
  TcpJpegScanner jpeg;
  TcpDelivery delivery;
  uint8_t probing;  // 1 until the first bytes of the connection chose the framing
  uint8_t probed;   // 1 while the connection's first byte, an FF, is held back
};

// Both framings empty, the stream parameters kept in `ctx`, completed frames
// to `handoff`, the frame rate counted from now. False when the collection
// buffer could not be allocated (the stream works all the same and tries
// again at the next start marker).
bool tcp_stream_init(TcpStream* stream, StreamContext* ctx, FrameHandoff handoff);
void tcp_stream_release(TcpStream* stream);

// A new connection: its first bytes choose the framing again. The framings'
// own state carries over, so a frame cut off by the old connection is
// abandoned at the next start marker.
void tcp_stream_new_connection(TcpStream* stream);

// Feeds the bytes of one read to the framing the context's `marker_framing`
// selects. After tcp_stream_new_connection the first two bytes decide it
// first: FF D8 selects the JPEG scan (0), anything else the markers (1), so
// that stray bytes before the first "BoundaryS" are skipped, not taken for a
// picture stream.
void tcp_stream_feed(TcpStream* stream, std::span<const uint8_t> bytes);
