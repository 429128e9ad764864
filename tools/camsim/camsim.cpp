/*
 * Runs a simulated camera bound to a loopback address, built from a content source, a frame feed
 * and UDP and/or TCP video endpoints, plus an optional command service. camsim_start checks the
 * address and options, copies the options into the Camsim it owns, starts the video parts under
 * video_lock and then the command service, whose hooks stop and restart the video parts from its
 * own thread. camsim_stop undoes this in the reverse order. camsim_stats reads the shared
 * counters, and camsim_frame copies one frame out of the feed under the same lock.
 */
#include "camsim.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "camsim_command.h"
#include "camsim_content.h"
#include "camsim_counters.h"
#include "camsim_feed.h"
#include "camsim_tcp.h"
#include "camsim_udp.h"
#include "log.h"

// The parts start in this order and stop in the reverse one: content, the
// frame clock, the video endpoints, then the command service on UDP port
// 50000. The command service takes the video parts down and up again (a
// reboot, a new size); it runs on its own thread, so the video parts are
// swapped under `video_lock`, which camsim_frame takes too.
struct Camsim {
  // Handed by pointer to the feed and both endpoints, which count into it; camsim_stats only reads
  // it.
  CamsimCounters counters;
  CamsimOptions options;  // its texts point into the strings below
  std::string address;
  std::string mjpeg_path;
  // Mutable so that camsim_frame can lock it through a const Camsim*.
  mutable std::mutex video_lock;
  CamsimSource* source = nullptr;
  CamsimFeed* feed = nullptr;
  CamsimUdp* udp = nullptr;
  CamsimTcp* tcp = nullptr;
  CamsimCommand* command = nullptr;
};

namespace {

constexpr uint32_t MAX_FPS = 240;
constexpr uint16_t MIN_SIDE = 16;
constexpr uint16_t MAX_SIDE = 4096;
constexpr uint32_t MAX_LOOP = 1000;
constexpr uint32_t MAX_REBOOT_MS = 60000;
constexpr uint32_t MAX_LATE_MS = 10000;

// Written as a negated range test so that NaN also counts as bad; 100 passes, 100.5 and -0.1 do
// not.
bool bad_pct(double pct) { return !(pct >= 0 && pct <= 100); }

// Checks run in this order and only the first problem found is logged.
bool options_valid(const CamsimOptions& o) {
  const char* problem = nullptr;
  const CamsimFaults& f = o.faults;
  if (!o.udp && !o.tcp) {
    problem = "neither UDP nor TCP is switched on";
  } else if (o.fps < 1 || o.fps > MAX_FPS) {
    problem = "the frame rate must be 1 to 240";
  } else if (o.content == CAMSIM_CONTENT_PATTERN &&
             (o.width < MIN_SIDE || o.width > MAX_SIDE || o.height < MIN_SIDE || o.height > MAX_SIDE)) {
    problem = "width and height must be 16 to 4096";
  } else if (o.content != CAMSIM_CONTENT_RAW && o.format == 4) {
    problem = "format code 4 marks raw YUYV pictures; JPEG frames need another code";
  } else if (o.grain > 64) {
    problem = "the grain must be 0 to 64";
  } else if (o.quality < 1 || o.quality > 100) {
    problem = "the JPEG quality must be 1 to 100";
  } else if (o.loop_frames > MAX_LOOP) {
    problem = "the loop may hold at most 1000 frames";
  } else if (o.content == CAMSIM_CONTENT_MJPEG && (o.mjpeg_path == nullptr || o.mjpeg_path[0] == '\0')) {
    problem = "Motion JPEG content needs a file";
  } else if (bad_pct(f.loss_pct) || bad_pct(f.dup_pct) || bad_pct(f.reorder_pct) || bad_pct(f.shuffle_pct) ||
             bad_pct(f.garbage_pct)) {
    problem = "fault chances must be 0 to 100 percent";
  } else if (f.silence_ms > 0 && f.silence_ms >= f.silence_every_s * 1000ull) {
    problem = "a silence must be shorter than its period";
  } else if ((o.ssid != nullptr && strnlen(o.ssid, 33) > 32) ||
             (o.password != nullptr && strnlen(o.password, 33) > 32)) {
    problem = "the network name and password may have at most 32 bytes";
  } else if (o.reboot_ms > MAX_REBOOT_MS || f.command_late_ms > MAX_LATE_MS) {
    problem = "a reboot may last at most 60000 ms, a late answer come at most 10000 ms late";
  }
  if (problem != nullptr) LOG_ERROR("camsim: %s\n", problem);
  return problem == nullptr;
}

// Stops and frees the video parts; the caller holds video_lock.
void video_stop(Camsim* cam) {
  // All parts are told to stop before any is joined, so they wind down together. The endpoints are
  // destroyed before the feed they were made from, and the source is destroyed last.
  if (cam->tcp != nullptr) camsim_tcp_stop(cam->tcp);
  if (cam->udp != nullptr) camsim_udp_stop(cam->udp);
  if (cam->feed != nullptr) camsim_feed_stop(cam->feed);
  if (cam->tcp != nullptr) camsim_tcp_join(cam->tcp);
  if (cam->udp != nullptr) camsim_udp_join(cam->udp);
  if (cam->feed != nullptr) camsim_feed_join(cam->feed);
  if (cam->tcp != nullptr) camsim_tcp_destroy(cam->tcp);
  if (cam->udp != nullptr) camsim_udp_destroy(cam->udp);
  if (cam->feed != nullptr) camsim_feed_destroy(cam->feed);
  camsim_source_destroy(cam->source);
  cam->tcp = nullptr;
  cam->udp = nullptr;
  cam->feed = nullptr;
  cam->source = nullptr;
}

// Makes and starts the video parts from cam->options; the caller holds
// video_lock. On failure nothing is left running.
bool video_start(Camsim* cam) {
  const CamsimOptions& options = cam->options;
  // The feed is made from the source, and the endpoints from the feed, so the creation order
  // cannot change.
  bool ok = (cam->source = camsim_source_create(options)) != nullptr;
  if (ok) cam->feed = camsim_feed_create(options, cam->source, &cam->counters);
  if (ok && options.udp) ok = (cam->udp = camsim_udp_create(options, cam->feed, &cam->counters)) != nullptr;
  if (ok && options.tcp) ok = (cam->tcp = camsim_tcp_create(options, cam->feed, &cam->counters)) != nullptr;
  // The feed starts before the endpoints that send its frames.
  ok = ok && camsim_feed_start(cam->feed);
  ok = ok && (cam->udp == nullptr || camsim_udp_start(cam->udp));
  ok = ok && (cam->tcp == nullptr || camsim_tcp_start(cam->tcp));
  // Tears down whatever was made before the failure and leaves every pointer null.
  if (!ok) video_stop(cam);
  return ok;
}

// Command-service hook, called on that service's thread; the lock keeps camsim_frame from reaching
// the feed while it is freed.
void video_down(void* context) {
  auto* cam = static_cast<Camsim*>(context);
  std::lock_guard<std::mutex> hold(cam->video_lock);
  video_stop(cam);
}

// Only the test pattern can change its size; the other content keeps its own.
void video_up(void* context, uint16_t width, uint16_t height) {
  auto* cam = static_cast<Camsim*>(context);
  std::lock_guard<std::mutex> hold(cam->video_lock);
  if (cam->options.content == CAMSIM_CONTENT_PATTERN) {
    cam->options.width = width;
    cam->options.height = height;
  }
  // On failure the video parts stay null, so camsim_frame returns false until a later video_up
  // succeeds.
  if (!video_start(cam)) LOG_ERROR("camsim: the video did not come back\n");
}

}  // namespace

bool camsim_address_is_loopback(const char* address) {
  in_addr addr{};
  if (address == nullptr || inet_pton(AF_INET, address, &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

Camsim* camsim_start(const CamsimOptions& options) {
  if (!camsim_address_is_loopback(options.address)) {
    LOG_ERROR("camsim: refusing to bind %s: only loopback addresses (127.0.0.0/8) may be used\n",
                options.address != nullptr ? options.address : "(none)");
    return nullptr;
  }
  if (!options_valid(options)) return nullptr;

  // The address and file strings are copied into the Camsim, and its options are repointed to
  // those copies, so the caller's strings may go away.
  auto* cam = new Camsim;
  cam->options = options;
  cam->address = options.address;
  cam->options.address = cam->address.c_str();
  if (options.mjpeg_path != nullptr) {
    cam->mjpeg_path = options.mjpeg_path;
    cam->options.mjpeg_path = cam->mjpeg_path.c_str();
  }
  bool ok;
  {
    // No other thread exists yet, but video_start requires the lock to be held.
    std::lock_guard<std::mutex> hold(cam->video_lock);
    ok = video_start(cam);
  }
  // The command service is created only once the video runs, and its hooks carry cam as their
  // context.
  if (ok && options.command) {
    CamsimVideoHooks hooks{cam, video_down, video_up};
    ok = (cam->command = camsim_command_create(cam->options, hooks)) != nullptr && camsim_command_start(cam->command);
  }
  if (!ok) {
    // camsim_stop copes with a part-built Camsim: a null command is skipped and video_stop finds
    // the video parts already null.
    camsim_stop(cam);
    return nullptr;
  }
  return cam;
}

void camsim_stop(Camsim* cam) {
  if (cam == nullptr) return;
  // The command service stops first, so no hook can bring the video back up while it is being torn
  // down.
  if (cam->command != nullptr) {
    camsim_command_stop(cam->command);
    camsim_command_join(cam->command);
    camsim_command_destroy(cam->command);
  }
  {
    std::lock_guard<std::mutex> hold(cam->video_lock);
    video_stop(cam);
  }
  delete cam;
}

CamsimDevice camsim_device(const Camsim* cam) {
  // Without a command service this is a value-initialised CamsimDevice.
  return cam->command != nullptr ? camsim_command_device(cam->command) : CamsimDevice{};
}

CamsimStats camsim_stats(const Camsim* cam) {
  const CamsimCounters& c = cam->counters;
  // Each counter is read on its own with relaxed order, so the set is not one consistent snapshot.
  auto get = [](const auto& counter) { return counter.load(std::memory_order_relaxed); };
  CamsimStats s{};
  s.frames_made = get(c.frames_made);
  s.udp_requests = get(c.udp_requests);
  s.udp_stops = get(c.udp_stops);
  s.udp_frames = get(c.udp_frames);
  s.udp_packets = get(c.udp_packets);
  s.udp_garbage = get(c.udp_garbage);
  s.udp_skipped = get(c.udp_skipped);
  s.tcp_connections = get(c.tcp_connections);
  s.tcp_frames = get(c.tcp_frames);
  s.tcp_drops = get(c.tcp_drops);
  s.tcp_skipped = get(c.tcp_skipped);
  s.udp_last_out = get(c.udp_last_out);
  s.tcp_last_out = get(c.tcp_last_out);
  s.udp_requesters = get(c.udp_requesters);
  s.tcp_clients = get(c.tcp_clients);
  return s;
}

bool camsim_frame(const Camsim* cam, uint32_t index, CamsimFrameCopy* out) {
  CamsimFrame frame;
  {
    std::lock_guard<std::mutex> hold(cam->video_lock);
    // Returns false while the video is down (feed null) or when the feed has no frame with that
    // index.
    if (cam->feed == nullptr || !camsim_feed_find(cam->feed, index, &frame)) return false;
  }
  out->index = frame.index;
  out->format = frame.format;
  out->width = frame.width;
  out->height = frame.height;
  out->data.assign(frame.data->begin(), frame.data->end());
  return true;
}
