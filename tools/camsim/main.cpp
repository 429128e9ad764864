// velmo-camsim: the simulated camera as a program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <string>
#include <vector>

#include "camsim.h"
#include "options.h"
#include "stop_signals.h"

#ifndef VELMO_VERSION
// Printed by --version when the build supplies no version.
#define VELMO_VERSION "0"
#endif

namespace {

// The limits shown for fps, size, quality, grain, reboot-ms and cmd-late are the ones apply
// enforces.
void print_usage() {
  std::printf(
      "Usage: velmo-camsim [OPTION]...\n"
      "A simulated camera: video over UDP port 8030 and TCP port 7060 and commands over UDP\n"
      "port 50000 of a loopback address.\n"
      "\n"
      "  --address ADDR     bind to ADDR, which must lie in 127.0.0.0/8 (default 127.0.0.1)\n"
      "  --transport T      udp, tcp or both (default both)\n"
      "  --fps N            frames per second, 1 to 240 (default 30)\n"
      "  --size WxH         size of the test pattern, 16 to 4096 each way (default 640x480)\n"
      "  --format N         format code of JPEG frames, not 4 (default 2)\n"
      "  --iframe N         JPEG frames 1, N+1, 2N+1, ... get format code 3 (default 0: none)\n"
      "  --content C        pattern: the test pattern as JPEG (default);\n"
      "                     raw: the test pattern as YUYV 320x240, format code 4\n"
      "  --mjpeg FILE       send the JPEG pictures of a Motion JPEG file in a loop\n"
      "  --quality N        JPEG quality of the pattern, 1 to 100 (default 80)\n"
      "  --grain N          luma noise of up to +-N (0 to 64) for real-scene JPEG sizes\n"
      "  --loop N           encode N pattern frames once and repeat them (default 0: encode each)\n"
      "  --seed N           seed of every random choice (default 1)\n"
      "  --numbers N        how the transports number their frames: shared (both alike, default);\n"
      "                     constant (both always 7); split (UDP the odd frames, TCP the even\n"
      "                     ones, each counting its own); offset (TCP's numbers 3 ahead of UDP's)\n"
      "\n"
      "Commands, search and station set-up on UDP port 50000:\n"
      "  --no-command       leave port 50000 closed\n"
      "  --name TEXT        the camera's Wi-Fi network name, at most 32 bytes (default velmo-camsim)\n"
      "  --password TEXT    its Wi-Fi password, at most 32 bytes (default none)\n"
      "  --reboot-ms N      how long a reboot keeps video and commands away, up to 60000 (default 3000)\n"
      "\n"
      "Faults (percentages from 0 to 100, all off by default):\n"
      "  --loss PCT         UDP: leave out video datagrams\n"
      "  --dup PCT          UDP: send video datagrams twice\n"
      "  --reorder PCT      UDP: swap packets with the next one\n"
      "  --shuffle PCT      UDP: send frames with their packets in random order\n"
      "  --garbage PCT      UDP: send a garbage datagram before video datagrams\n"
      "  --silence S:M      every S seconds fall silent on both transports for M ms\n"
      "  --tcp-drop N       TCP: close the connection after every N frames, sometimes mid-frame\n"
      "  --cmd-silent       port 50000 answers nothing (commands still take effect)\n"
      "  --cmd-late MS      port 50000 answers MS ms late, up to 10000\n"
      "  --cmd-wrong-code   replies carry another command code, acknowledgements another type\n"
      "  --cmd-empty-list   the list of supported sizes has no entry\n"
      "\n"
      "  --seconds N        stop after N seconds; 0 runs until SIGINT or SIGTERM (default 0)\n"
      "  --quiet            no status line every second\n"
      "  --help             show this help\n"
      "  --version          show the version\n");
}

// Accepts decimal text only: "30" passes, while "30x", "" and "-1" fail. The leading-minus test is
// needed because strtoull would otherwise wrap a negative value. Values that overflow saturate and
// so fail the `high` check.
bool parse_u32(const char* text, uint32_t low, uint32_t high, uint32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || value < low || value > high) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool parse_pct(const char* text, double* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Written as a negated range test so that "nan", for which both comparisons are false, is
  // refused too.
  if (*end != '\0' || !(value >= 0 && value <= 100)) return false;
  *out = value;
  return true;
}

// "AxB" into two numbers; `separator` is 'x' or ':'.
bool parse_pair(const char* text, char separator, uint32_t high_a, uint32_t high_b, uint32_t* a, uint32_t* b) {
  // Splits at the first separator: "640x480" gives 640 and 480, while "1x2x3" fails on "2x3". The
  // first part is copied into a zero-filled 16-byte buffer, so it is terminated, and parts over 15
  // characters are refused. Both parts may be 0; callers add their own minimums.
  if (text == nullptr) return false;
  const char* split = std::strchr(text, separator);
  if (split == nullptr || split - text > 15) return false;
  char first[16] = {};
  std::memcpy(first, text, size_t(split - text));
  return parse_u32(first, 0, high_a, a) && parse_u32(split + 1, 0, high_b, b);
}

// args owns the strings that options' text fields point into, so the program must outlive those
// uses.
struct Program {
  CamsimOptions options;
  uint32_t seconds = 0;
  bool quiet = false;
  std::vector<std::string> args;  // the texts `options` points into
};

// The ids up to NO_COMMAND take no value and are handled in parse_args; the rest go to apply.
enum OptionId {
  HELP, VERSION, QUIET, CMD_SILENT, CMD_WRONG_CODE, CMD_EMPTY_LIST, NO_COMMAND, ADDRESS, TRANSPORT, FPS, SIZE,
  FORMAT, IFRAME, CONTENT, MJPEG, QUALITY, GRAIN, LOOP, SEED, NUMBERS, LOSS, DUP, REORDER, SHUFFLE, GARBAGE,
  SILENCE, TCP_DROP, NAME, PASSWORD, REBOOT_MS, CMD_LATE, SECONDS,
};

// The third field marks whether a value follows; each id must have a case in parse_args or apply.
constexpr OptionSpec OPTIONS[] = {
    {"--help", nullptr, false, HELP},
    {"--version", nullptr, false, VERSION},
    {"--quiet", nullptr, false, QUIET},
    {"--cmd-silent", nullptr, false, CMD_SILENT},
    {"--cmd-wrong-code", nullptr, false, CMD_WRONG_CODE},
    {"--cmd-empty-list", nullptr, false, CMD_EMPTY_LIST},
    {"--no-command", nullptr, false, NO_COMMAND},
    {"--address", nullptr, true, ADDRESS},
    {"--transport", nullptr, true, TRANSPORT},
    {"--fps", nullptr, true, FPS},
    {"--size", nullptr, true, SIZE},
    {"--format", nullptr, true, FORMAT},
    {"--iframe", nullptr, true, IFRAME},
    {"--content", nullptr, true, CONTENT},
    {"--mjpeg", nullptr, true, MJPEG},
    {"--quality", nullptr, true, QUALITY},
    {"--grain", nullptr, true, GRAIN},
    {"--loop", nullptr, true, LOOP},
    {"--seed", nullptr, true, SEED},
    {"--numbers", nullptr, true, NUMBERS},
    {"--loss", nullptr, true, LOSS},
    {"--dup", nullptr, true, DUP},
    {"--reorder", nullptr, true, REORDER},
    {"--shuffle", nullptr, true, SHUFFLE},
    {"--garbage", nullptr, true, GARBAGE},
    {"--silence", nullptr, true, SILENCE},
    {"--tcp-drop", nullptr, true, TCP_DROP},
    {"--name", nullptr, true, NAME},
    {"--password", nullptr, true, PASSWORD},
    {"--reboot-ms", nullptr, true, REBOOT_MS},
    {"--cmd-late", nullptr, true, CMD_LATE},
    {"--seconds", nullptr, true, SECONDS},
};

// Applies one option that takes a value; false when the value is refused.
// `value` stays alive as long as the arguments do.
bool apply(int id, const char* value, Program* program) {
  // Some cases write fields before ok is known, which leaves them changed on refusal; parse_args
  // then exits with 2 anyway. Options are applied in order, so a later one overrides an earlier
  // one.
  CamsimOptions& o = program->options;
  uint32_t n = 0;
  uint32_t m = 0;
  bool ok = true;
  switch (id) {
    case ADDRESS:
      o.address = value;
      break;
    case TRANSPORT:
      // "udp" clears tcp, "tcp" clears udp, and "both" leaves both set.
      ok = std::strcmp(value, "udp") == 0 || std::strcmp(value, "tcp") == 0 || std::strcmp(value, "both") == 0;
      o.udp = std::strcmp(value, "tcp") != 0;
      o.tcp = std::strcmp(value, "udp") != 0;
      break;
    case FPS:
      return parse_u32(value, 1, 240, &o.fps);
    case SIZE:
      ok = parse_pair(value, 'x', 4096, 4096, &n, &m) && n >= 16 && m >= 16;
      o.width = static_cast<uint16_t>(n);
      o.height = static_cast<uint16_t>(m);
      break;
    case FORMAT:
      ok = parse_u32(value, 0, 255, &n);
      o.format = static_cast<uint8_t>(n);
      break;
    case IFRAME:
      return parse_u32(value, 0, UINT32_MAX, &o.iframe_every);
    case CONTENT:
      ok = std::strcmp(value, "pattern") == 0 || std::strcmp(value, "raw") == 0;
      // Any accepted value other than "raw" selects the pattern.
      o.content = std::strcmp(value, "raw") == 0 ? CAMSIM_CONTENT_RAW : CAMSIM_CONTENT_PATTERN;
      break;
    case MJPEG:
      // Overrides an earlier --content; a later --content switches back again.
      o.content = CAMSIM_CONTENT_MJPEG;
      o.mjpeg_path = value;
      break;
    case QUALITY:
      ok = parse_u32(value, 1, 100, &n);
      o.quality = int(n);
      break;
    case GRAIN:
      ok = parse_u32(value, 0, 64, &n);
      o.grain = static_cast<uint8_t>(n);
      break;
    case LOOP:
      return parse_u32(value, 0, 1000, &o.loop_frames);
    case SEED:
      return parse_u32(value, 0, UINT32_MAX, &o.seed);
    case NUMBERS: {
      // Position k is cast to CamsimNumbering, so this list's order decides which value each name
      // selects.
      static const char* const names[] = {"shared", "constant", "split", "offset"};
      ok = false;
      for (uint8_t k = 0; k < std::size(names); k++) {
        if (std::strcmp(value, names[k]) == 0) {
          o.numbering = static_cast<CamsimNumbering>(k);
          ok = true;
        }
      }
      break;
    }
    case LOSS:
      return parse_pct(value, &o.faults.loss_pct);
    case DUP:
      return parse_pct(value, &o.faults.dup_pct);
    case REORDER:
      return parse_pct(value, &o.faults.reorder_pct);
    case SHUFFLE:
      return parse_pct(value, &o.faults.shuffle_pct);
    case GARBAGE:
      return parse_pct(value, &o.faults.garbage_pct);
    case SILENCE:
      // Seconds are capped at one day; the millisecond part is unbounded.
      return parse_pair(value, ':', 86400, UINT32_MAX, &o.faults.silence_every_s, &o.faults.silence_ms);
    case TCP_DROP:
      return parse_u32(value, 0, UINT32_MAX, &o.faults.tcp_drop_every);
    case NAME:
      o.ssid = value;
      break;
    case PASSWORD:
      o.password = value;
      break;
    case REBOOT_MS:
      return parse_u32(value, 0, 60000, &o.reboot_ms);
    case CMD_LATE:
      return parse_u32(value, 0, 10000, &o.faults.command_late_ms);
    case SECONDS:
      // 31536000 is 365 × 86400, one year of seconds; times 10 it still fits the tick counter.
      return parse_u32(value, 0, 31536000, &program->seconds);
  }
  return ok;
}

// Parses the arguments into `program`. Returns -1 to go on, else the exit status.
int parse_args(int argc, char** argv, Program* program) {
  CamsimOptions& o = program->options;
  // The copy comes first so that the value pointers stored into options point into program->args.
  program->args.assign(argv + 1, argv + argc);
  OptionReader reader(program->args, OPTIONS);
  for (OptionItem item = reader.next(); item.kind != OptionKind::end; item = reader.next()) {
    // An unknown word or an option missing its value ends parsing with status 2.
    if (item.kind != OptionKind::option) {
      std::fprintf(stderr, "velmo-camsim: unknown option or missing value: %s (see --help)\n", item.word->c_str());
      return 2;
    }
    switch (item.id) {
      // Help and version exit at once with 0, and later arguments are not looked at.
      case HELP:
        print_usage();
        return 0;
      case VERSION:
        std::printf("velmo-camsim %s\n", VELMO_VERSION);
        return 0;
      case QUIET:
        program->quiet = true;
        continue;
      case CMD_SILENT:
        o.faults.command_silent = true;
        continue;
      case CMD_WRONG_CODE:
        o.faults.command_wrong_code = true;
        continue;
      case CMD_EMPTY_LIST:
        o.faults.command_empty_list = true;
        continue;
      case NO_COMMAND:
        o.command = false;
        continue;
      default:
        break;
    }
    // The options keep pointers to the texts: those of program->args.
    const char* value = item.value->c_str();
    if (!apply(item.id, value, program)) {
      std::fprintf(stderr, "velmo-camsim: bad value for %s: %s (see --help)\n", item.word->c_str(), value);
      return 2;
    }
  }
  return -1;
}

// Frame and packet figures are differences between two snapshots a second apart, hence per-second
// rates; the requester and client counts are current values.
void print_status(const char* address, const CamsimStats& now, const CamsimStats& before) {
  std::printf("camsim %s: %llu frames/s | udp: requesters %u, %llu frames/s, %llu packets/s | tcp: clients %u, "
              "%llu frames/s\n",
              address, (unsigned long long)(now.frames_made - before.frames_made), now.udp_requesters,
              (unsigned long long)(now.udp_frames - before.udp_frames),
              (unsigned long long)(now.udp_packets - before.udp_packets), now.tcp_clients,
              (unsigned long long)(now.tcp_frames - before.tcp_frames));
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each status line appear right away even when output is piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Program program;
  int status = parse_args(argc, argv, &program);
  if (status >= 0) return status;

  StopSignals signals({SIGINT, SIGTERM}, StopSignals::second_ignored);

  // camsim_start returns null when the service can't start, and the program then exits with 1.
  Camsim* cam = camsim_start(program.options);
  if (cam == nullptr) return 1;
  if (!program.quiet) {
    std::printf("camsim: serving on %s (UDP %s, TCP %s, commands %s)\n", program.options.address,
                program.options.udp ? "8030" : "off", program.options.tcp ? "7060" : "off",
                program.options.command ? "50000" : "off");
  }

  CamsimStats before = camsim_stats(cam);
  uint32_t ticks = 0;  // tenths of a second
  // With --seconds N the loop ends after N*10 ticks of 100 ms; with 0 it runs until a stop signal.
  while (program.seconds == 0 || ticks < program.seconds * 10) {
    // A true result ends the loop before the tick is counted.
    if (signals.wait(100)) break;
    ticks++;
    if (ticks % 10 == 0 && !program.quiet) {
      CamsimStats now = camsim_stats(cam);
      print_status(program.options.address, now, before);
      before = now;
    }
  }
  // Reached both on timeout and on a signal, and the exit status is 0 either way.
  camsim_stop(cam);
  return 0;
}
