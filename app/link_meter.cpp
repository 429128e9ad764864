/*
 * Turns successive LinkHealth samples into rates by differencing each one against the sample
 * before it. reset() marks a preview's start and forgets the previous sample; each update() then
 * keeps its sample for the next call.
 */
#include "link_meter.h"

void LinkMeter::reset(uint32_t now_ms) {
  start_ms_ = now_ms;
  have_last_ = false;
  last_ = LinkHealth{};
  transport_.clear();
}

LinkFigures LinkMeter::update(const LinkHealth& h, uint32_t now_ms) {
  LinkFigures f;
  f.live = h.live;
  f.any_frame = h.frames_udp + h.frames_tcp > 0;
  uint32_t since = f.any_frame ? h.last_frame_ms : start_ms_;
  // Unsigned subtraction keeps the silence right across a wrap of the 32-bit millisecond tick.
  f.silent_ms = now_ms - since;
  f.lost_udp = h.udp_lost;
  f.lost_tcp = h.tcp_lost;
  f.lost = h.udp_lost + h.tcp_lost;
  f.picture_shown = h.picture_shown;
  f.age_ms = h.age_ms;
  f.width = h.width;
  f.height = h.height;
  // The first sample after reset, or one taken in the same millisecond, leaves the rates at 0 and
  // so never divides by zero.
  if (have_last_ && now_ms != last_ms_) {
    double seconds = double(now_ms - last_ms_) / 1000.0;
    uint64_t udp = h.frames_udp - last_.frames_udp, tcp = h.frames_tcp - last_.frames_tcp;
    uint64_t copies = h.copies - last_.copies;
    // A picture sent over both transports counts in each and once in copies: 30 UDP and 28 TCP
    // frames with 25 copies give 33 pictures. The result is clamped at 0.
    uint64_t pictures = udp + tcp >= copies ? udp + tcp - copies : 0;
    f.fps_received = double(pictures) / seconds;
    f.fps_shown = double(h.pictures_shown - last_.pictures_shown) / seconds;
    f.mbit_per_s = double(h.bytes - last_.bytes) * 8.0 / seconds / 1e6;
    // The transports that delivered since the last sample; kept while a
    // sample sees none (the camera paused).
    if (udp > 0 && tcp > 0) {
      transport_ = "UDP + TCP";
    } else if (udp > 0) {
      transport_ = "UDP";
    } else if (tcp > 0) {
      transport_ = "TCP";
    }
  }
  f.transport = transport_;
  last_ = h;
  last_ms_ = now_ms;
  have_last_ = true;
  return f;
}
