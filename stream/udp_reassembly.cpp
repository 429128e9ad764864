#include "udp_reassembly.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_queue.h"
#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "udp_schedule.h"

namespace {

// Offsets inside a slot's header.
constexpr size_t SLOT_FORMAT = 0;
constexpr size_t SLOT_FRAME_NUMBER = 1;
constexpr size_t SLOT_FRAME_SIZE = 5;
constexpr size_t SLOT_RECEIVED = 9;
constexpr size_t SLOT_IN_USE = 11;
constexpr size_t SLOT_FLAGS = 11;  // the flag of packet k (from 1) is at 11 + k

// The fields of a video datagram's header.
struct VideoHeader {
  uint16_t type;
  uint8_t format;
  uint32_t frame_number;
  uint32_t frame_size;
  uint16_t packet_index;
  uint16_t packet_count;
  uint16_t payload_length;
  uint32_t frame_index;
  uint16_t width;
  uint16_t height;
  uint32_t stamp;
};

VideoHeader read_header(const uint8_t* d) {
  VideoHeader h;
  h.type = platform_le16(d + 2);
  h.format = d[24];
  h.frame_number = platform_le32(d + 25);
  h.frame_size = platform_le32(d + 29);
  h.packet_index = platform_le16(d + 33);
  h.packet_count = platform_le16(d + 35);
  h.payload_length = platform_le16(d + 37);
  h.frame_index = platform_le32(d + 39);
  h.width = platform_le16(d + 43);
  h.height = platform_le16(d + 45);
  h.stamp = platform_le32(d + 47);
  return h;
}

// The packet must land inside the slot's data area and inside its frame.
bool packet_fits(const VideoHeader& h, size_t len) {
  if (h.packet_index < 1 || h.packet_index > UDP_MAX_PACKETS) return false;
  if (h.payload_length > UDP_PACKET_PAYLOAD || UDP_HEADER_SIZE + h.payload_length > len) return false;
  if (h.frame_size < 1 || h.frame_size > UDP_MAX_FRAME_SIZE) return false;
  uint64_t end = uint64_t(h.packet_index - 1) * UDP_PACKET_PAYLOAD + h.payload_length;
  return end <= h.frame_size;
}

uint32_t slot_frame_number(const uint8_t* slot) { return platform_le32(slot + SLOT_FRAME_NUMBER); }
uint32_t slot_frame_size(const uint8_t* slot) { return platform_le32(slot + SLOT_FRAME_SIZE); }
bool slot_holds(const uint8_t* slot, uint32_t frame_number) {
  return slot[SLOT_IN_USE] == 1 && slot_frame_number(slot) == frame_number;
}

int slot_which(const UdpReassembly* r, const uint8_t* slot) { return slot == r->slot_a ? 0 : 1; }

// Clears the slot's header and lets go of the frame it was assembling.
void slot_free(UdpReassembly* r, uint8_t* slot) {
  std::memset(slot, 0, UDP_SLOT_DATA);
  int which = slot_which(r, slot);
  stream_frame_free(r->frame[which]);
  r->frame[which] = nullptr;
}

void slot_put_payload(UdpReassembly* r, uint8_t* slot, const VideoHeader& h, const uint8_t* datagram) {
  StreamFrame* frame = r->frame[slot_which(r, slot)];
  if (frame == nullptr) return;  // handed on already
  std::memcpy(frame->data + size_t(h.packet_index - 1) * UDP_PACKET_PAYLOAD, datagram + UDP_HEADER_SIZE,
              h.payload_length);
}

// A frame can complete with packets missing (when a datagram says it has
// fewer than its size needs): their places are cleared rather than left
// with whatever the memory held.
void clear_missing(const uint8_t* slot, StreamFrame* frame, uint32_t size) {
  uint32_t packets = (size + UDP_PACKET_PAYLOAD - 1) / UDP_PACKET_PAYLOAD;
  for (uint32_t k = 1; k <= packets && k <= UDP_MAX_PACKETS; k++) {
    if (slot[SLOT_FLAGS + k] != 0) continue;
    size_t at = size_t(k - 1) * UDP_PACKET_PAYLOAD;
    std::memset(frame->data + at, 0, std::min<size_t>(UDP_PACKET_PAYLOAD, size - at));
  }
}

void complete_frame(UdpReassembly* r, StreamContext* ctx, uint8_t* slot,
                    const VideoHeader& h, uint32_t now) {
  uint32_t size = slot_frame_size(slot);
  // The frame was assembled in place; it leaves the slot now.
  int which = slot_which(r, slot);
  StreamFrame* frame = r->frame[which];
  if (frame == nullptr) return;  // handed on already
  r->frame[which] = nullptr;
  clear_missing(slot, frame, size);
  frame->format = h.format;
  frame->size = size;
  frame->stamp = int64_t(int32_t(h.stamp));
  frame->index = h.frame_index;
  frame->transport = FRAME_FROM_UDP;
  frame->width = h.width;
  frame->height = h.height;
  frame->arrival_ms = now;
  stream_context_set_params(ctx, h.format, h.width, h.height);
  bool second = which == 1;
  if (second) {
    LOG_DEBUG(" F: libzudared,\tL: 195: receive udp frame %d, index:%d \n", int(size), int(h.frame_index));
  } else {
    LOG_DEBUG(" F: libzudared,\tL: 128: receive udp frame %d, index:%d \n", int(size), int(h.frame_index));
  }

  r->frames_counted++;
  r->completed++;
  r->completed_us = r->arrival_us;
  if (now >= r->rate_start && now - r->rate_start > 1000) {
    if (second) {
      LOG_DEBUG(" F: libzudared,\tL: 198: video frameRate %d \n", int(r->frames_counted));
    } else {
      LOG_DEBUG(" F: libzudared,\tL: 131: video frameRate %d \n", int(r->frames_counted));
    }
    r->frames_counted = 0;
    r->rate_start = now;
  }

  frame->data[udp_restore_position(size, h.stamp)] ^= 0xFF;

  // A frame that found no place leaves its slot complete: the frame's later
  // datagrams are repeats.
  if (r->sink.take == nullptr) {
    stream_frame_free(frame);
    return;
  }
  if (r->sink.take(r->sink.user, frame, second)) slot_free(r, slot);
}

// Adds a packet to the slot that already holds its frame.
void join_slot(UdpReassembly* r, StreamContext* ctx, uint8_t* slot, const VideoHeader& h, const uint8_t* datagram,
               uint32_t now) {
  uint8_t* flag = slot + SLOT_FLAGS + h.packet_index;
  if (*flag != 0) {
    if (slot_which(r, slot) == 1) {
      LOG_DEBUG(" F: libzudared,\tL: 237: warn repeat data. \n");
    } else {
      LOG_DEBUG(" F: libzudared,\tL: 169: warn repeat data. \n");
    }
    return;
  }
  // The slot's own frame size bounds the packet, whatever this datagram says.
  if (uint64_t(h.packet_index - 1) * UDP_PACKET_PAYLOAD + h.payload_length > slot_frame_size(slot)) return;
  *flag = 1;
  r->latest_us[slot_which(r, slot)] = r->arrival_us;
  uint16_t received = uint16_t(platform_le16(slot + SLOT_RECEIVED) + 1);
  platform_put_le16(slot + SLOT_RECEIVED, received);
  slot_put_payload(r, slot, h, datagram);
  if (received == h.packet_count) complete_frame(r, ctx, slot, h, now);
}

// Sets `slot` up for the frame of this packet, dropping what it held.
void start_slot(UdpReassembly* r, StreamContext* ctx, uint8_t* slot, const VideoHeader& h, const uint8_t* datagram,
                uint32_t now) {
  // A slot still in use holds a frame that never completed: it is lost.
  if (slot[SLOT_IN_USE] != 0) ctx->udp_lost.fetch_add(1, std::memory_order_relaxed);
  slot_free(r, slot);
  // The frame is assembled where it will be queued: no copy at the end.
  int which = slot_which(r, slot);
  r->frame[which] = stream_frame_new(h.frame_size);
  if (r->frame[which] == nullptr) return;  // out of memory: this packet is lost
  slot[SLOT_FORMAT] = h.format;
  platform_put_le32(slot + SLOT_FRAME_NUMBER, h.frame_number);
  platform_put_le32(slot + SLOT_FRAME_SIZE, h.frame_size);
  platform_put_le16(slot + SLOT_RECEIVED, 1);
  slot[SLOT_IN_USE] = 1;
  slot[SLOT_FLAGS + h.packet_index] = 1;
  r->first_us[which] = r->latest_us[which] = r->arrival_us;
  slot_put_payload(r, slot, h, datagram);
  // A frame of one packet is complete with it.
  if (h.packet_count == 1) complete_frame(r, ctx, slot, h, now);
}

}  // namespace

bool udp_reassembly_init(UdpReassembly* r, uint32_t now) {
  r->slot_a = static_cast<uint8_t*>(std::calloc(1, UDP_SLOT_DATA));
  r->slot_b = static_cast<uint8_t*>(std::calloc(1, UDP_SLOT_DATA));
  r->frame[0] = r->frame[1] = nullptr;
  r->frames_counted = 0;
  r->rate_start = now;
  r->completed = 0;
  r->first_us[0] = r->first_us[1] = r->latest_us[0] = r->latest_us[1] = 0;
  r->completed_us = r->arrival_us = 0;
  if (r->slot_a == nullptr || r->slot_b == nullptr) {
    udp_reassembly_destroy(r);
    return false;
  }
  return true;
}

void udp_reassembly_destroy(UdpReassembly* r) {
  for (StreamFrame*& frame : r->frame) {
    stream_frame_free(frame);
    frame = nullptr;
  }
  std::free(r->slot_a);
  std::free(r->slot_b);
  r->slot_a = r->slot_b = nullptr;
}

void udp_reassembly_handle(UdpReassembly* r, StreamContext* ctx, const uint8_t* datagram, size_t len,
                           uint32_t now, int64_t arrival_us) {
  r->arrival_us = arrival_us;
  if (len < 4 || platform_le16(datagram + 2) != UDP_MSG_VIDEO_DATA) return;
  if (len < UDP_HEADER_SIZE) return;
  VideoHeader h = read_header(datagram);
  if (!packet_fits(h, len)) return;

  if (slot_holds(r->slot_a, h.frame_number)) {
    join_slot(r, ctx, r->slot_a, h, datagram, now);
  } else if (slot_holds(r->slot_b, h.frame_number)) {
    join_slot(r, ctx, r->slot_b, h, datagram, now);
  } else if (slot_frame_number(r->slot_a) < slot_frame_number(r->slot_b)) {
    start_slot(r, ctx, r->slot_a, h, datagram, now);
  } else {
    start_slot(r, ctx, r->slot_b, h, datagram, now);
  }
}

UdpProgress udp_reassembly_progress(const UdpReassembly* r) {
  UdpProgress p;
  p.completed = r->completed;
  p.completed_us = r->completed_us;
  int newest = -1;
  const uint8_t* slots[2] = {r->slot_a, r->slot_b};
  for (int i = 0; i < 2; i++) {
    if (slots[i] == nullptr || slots[i][SLOT_IN_USE] != 1) continue;
    if (newest < 0 || slot_frame_number(slots[i]) > slot_frame_number(slots[newest])) newest = i;
  }
  if (newest < 0) return p;
  const uint8_t* slot = slots[newest];
  p.assembling = true;
  p.frame_number = slot_frame_number(slot);
  p.received = platform_le16(slot + SLOT_RECEIVED);
  p.count = (slot_frame_size(slot) + UDP_PACKET_PAYLOAD - 1) / UDP_PACKET_PAYLOAD;
  p.first_us = r->first_us[newest];
  p.latest_us = r->latest_us[newest];
  return p;
}

uint32_t udp_restore_position(uint32_t size, uint32_t stamp) {
  uint32_t v = size ^ stamp;
  if (size % 2 == 0) v += 1;
  v += size;
  v ^= size;
  return v % size;
}

void udp_build_request(uint8_t* out, uint16_t type) {
  std::memset(out, 0, UDP_REQUEST_SIZE);
  platform_put_le16(out, 0x9999);
  platform_put_le16(out + 2, type);
}
