/*
 * Turns the command line into AppOptions through a table-driven OptionReader, without Qt. Each
 * error is printed to standard error and ends parsing with false. A check after the loop ties
 * --demo to a loopback camera address. The file also answers --help and --version by a plain scan,
 * prints the help text, trims the version string, and lists the options a new window inherits.
 */
#include "app_args.h"

#include <arpa/inet.h>

#include <cstdio>

#include "options.h"

#ifndef VELMO_VERSION
// Without a version from the build, the version text is "0".
#define VELMO_VERSION "0"
#endif

namespace {

bool is_loopback(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

}  // namespace

bool app_parse_options(const std::vector<std::string>& args, AppOptions* options, bool skip_foreign) {
  enum { CAMERA, MEDIA_DIR, DEMO, AUTOPILOT, START, NEW_WINDOW, VERBOSE, HELP, VERSION };
  // Each entry gives the long name, an optional short name, whether a value follows (true only for
  // --camera and --media-dir) and the id the switch below acts on.
  constexpr OptionSpec TABLE[] = {{"--camera", nullptr, true, CAMERA},   {"--media-dir", nullptr, true, MEDIA_DIR},
                                  {"--demo", nullptr, false, DEMO},      {"--autopilot", nullptr, false, AUTOPILOT},
                                  {"--start", nullptr, false, START},    {"--verbose", "-v", false, VERBOSE},
                                  {"--help", "-h", false, HELP},         {"--version", nullptr, false, VERSION},
                                  {"--new-window", nullptr, false, NEW_WINDOW}};
  OptionReader reader(args, TABLE);
  for (OptionItem item = reader.next(); item.kind != OptionKind::end; item = reader.next()) {
    // An option that takes a value came last, with nothing after it.
    if (item.kind == OptionKind::missing_value) {
      fprintf(stderr, "velmo: %s needs a value\n", item.word->c_str());
      return false;
    }
    if (item.kind != OptionKind::option) {
      // Only words that do not begin with "--" are skipped: "-platform xcb" passes both words
      // over, while an unknown "--foo" is still refused.
      if (skip_foreign && item.word->rfind("--", 0) != 0) continue;
      fprintf(stderr, "velmo: unknown argument '%s' (see velmo --help)\n", item.word->c_str());
      return false;
    }
    switch (item.id) {
      case CAMERA:
        if (!option_is_ipv4(*item.value)) {
          fprintf(stderr, "velmo: --camera wants an IPv4 address, not '%s'\n", item.value->c_str());
          return false;
        }
        options->camera = *item.value;
        // Kept apart from the address itself, so the --demo check and app_settings_apply can tell
        // a default address from one the user gave.
        options->camera_given = true;
        break;
      case MEDIA_DIR:
        // An empty value would read as "use the default folder", so it is refused outright.
        if (item.value->empty()) {
          fprintf(stderr, "velmo: --media-dir wants a folder\n");
          return false;
        }
        options->media_dir = *item.value;
        break;
      case DEMO:
        options->demo = true;
        break;
      case AUTOPILOT:
        options->autopilot = true;
        break;
      case START:
        options->start = true;
        break;
      case NEW_WINDOW:
        options->new_window = true;
        break;
      case VERBOSE:
        options->verbose = true;
        break;
      case HELP:
        options->help = true;
        break;
      case VERSION:
        options->version = true;
        break;
    }
  }
  // Checked after the loop, so --demo and --camera may come in either order.
  if (options->demo) {
    // The simulated camera only serves loopback addresses; without --camera
    // it takes the demo's own.
    if (!options->camera_given) {
      options->camera = APP_DEMO_ADDRESS;
    } else if (!is_loopback(options->camera)) {
      fprintf(stderr, "velmo: --demo runs its camera on a 127.x.x.x address, not '%s'\n", options->camera.c_str());
      return false;
    }
  }
  return true;
}

// Scans the raw words, so Qt's options cannot upset it, and help wins wherever it stands:
// "--version -h" gives APP_TEXT_HELP.
AppTextRequest app_text_request(const std::vector<std::string>& args) {
  AppTextRequest request = APP_TEXT_NONE;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return APP_TEXT_HELP;
    if (arg == "--version") request = APP_TEXT_VERSION;
  }
  return request;
}

void app_print_help(FILE* out) {
  fputs(
      "usage: velmo [options]\n"
      "\n"
      "The viewer of the Vantel Wi-Fi camera: live picture, photos, recordings.\n"
      "\n"
      "options:\n"
      "  --camera ADDR     the camera's IPv4 address (default 192.168.10.123)\n"
      "  --media-dir DIR   where photos and recordings go (default: Vantel in your Pictures folder)\n"
      "  --demo            run a simulated camera inside the program (on 127.0.0.1, or on the\n"
      "                    loopback address given with --camera) and show it\n"
      "  --start           start the live picture as soon as the window shows\n"
      "  --new-window      one of several windows (as New window starts them): the title\n"
      "                    names the camera, and the window opens beside the last one\n"
      "  -v, --verbose     print every diagnostic line, those of each picture too\n"
      "                    (VELMO_LOG=debug|info|warning|error|off chooses the level too)\n"
      "  --autopilot       press Start, Take Photo and Record by itself, save a screenshot,\n"
      "                    print the paths of what it saved and quit (for the headless demo)\n"
      "  -h, --help        this help\n"
      "  --version         the program's version\n"
      "\n"
      "Qt's own options (-platform, -display, ...) are accepted too.\n",
      out);
}

std::string app_version_text() {
  std::string version = VELMO_VERSION;
  // major.minor.0 is major.minor
  size_t first = version.find('.');
  size_t second = first == std::string::npos ? first : version.find('.', first + 1);
  // "1.2.0" has dots at 1 and 3 and ends in ".0", so it becomes "1.2". "1.2.10" ends in ".10" and
  // is kept, and "1.0" has no second dot and is kept as well.
  if (second != std::string::npos && version.compare(second, std::string::npos, ".0") == 0) version.resize(second);
  return version;
}

// Only the media folder and -v are passed on; the camera, --demo and the other flags are left to
// the new window itself.
std::vector<std::string> app_options_passed_on(const AppOptions& given) {
  std::vector<std::string> passed;
  if (!given.media_dir.empty()) {
    passed.push_back("--media-dir");
    passed.push_back(given.media_dir);
  }
  if (given.verbose) passed.push_back("-v");
  return passed;
}
