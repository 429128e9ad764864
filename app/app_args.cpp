#include "app_args.h"

#include <arpa/inet.h>

#include <cstdio>

#ifndef VELMO_VERSION
#define VELMO_VERSION "0"
#endif

namespace {

bool is_ipv4(const std::string& text) {
  in_addr addr{};
  return text.size() < 32 && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool is_loopback(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

}  // namespace

bool app_parse_options(const std::vector<std::string>& args, AppOptions* options, bool skip_foreign) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "velmo: %s needs a value\n", arg.c_str());
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--camera") {
      if (!value(&text)) return false;
      if (!is_ipv4(text)) {
        fprintf(stderr, "velmo: --camera wants an IPv4 address, not '%s'\n", text.c_str());
        return false;
      }
      options->camera = text;
      options->camera_given = true;
    } else if (arg == "--media-dir") {
      if (!value(&text)) return false;
      if (text.empty()) {
        fprintf(stderr, "velmo: --media-dir wants a folder\n");
        return false;
      }
      options->media_dir = text;
    } else if (arg == "--demo") {
      options->demo = true;
    } else if (arg == "--autopilot") {
      options->autopilot = true;
    } else if (arg == "--start") {
      options->start = true;
    } else if (arg == "-v" || arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (skip_foreign && arg.rfind("--", 0) != 0) {
      continue;
    } else {
      fprintf(stderr, "velmo: unknown argument '%s' (see velmo --help)\n", arg.c_str());
      return false;
    }
  }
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
  if (second != std::string::npos && version.compare(second, std::string::npos, ".0") == 0) version.resize(second);
  return version;
}

std::vector<std::string> app_options_passed_on(const AppOptions& given) {
  std::vector<std::string> passed;
  if (!given.media_dir.empty()) {
    passed.push_back("--media-dir");
    passed.push_back(given.media_dir);
  }
  if (given.verbose) passed.push_back("-v");
  return passed;
}
