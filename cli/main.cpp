// velmo-cli: the command-line client of libzudared.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_control.h"
#include "cli_media.h"
#include "cli_watch.h"
#include "media_files.h"
#include "zudared.h"

#ifndef VELMO_VERSION
#define VELMO_VERSION "0"
#endif

namespace {

void print_help(FILE* out) {
  fputs(
      "usage: velmo-cli COMMAND [options]\n"
      "\n"
      "commands:\n"
      "  watch            show the live stream: pictures/s (and each transport's frames), bytes/s,\n"
      "                   picture sizes, format and size\n"
      "  snapshot         save the next picture as a photo in the media folder; prints its path\n"
      "  record           record the stream for --seconds at its own size, 15 fps; prints the path\n"
      "                   (Ctrl+C ends it early; exits with 3 when the camera fell silent and the\n"
      "                   file ends early)\n"
      "  repair FILE...   finish recordings that a crash or a kill left unfinished\n"
      "  set-ssid NAME    set the camera's Wi-Fi network name (4 to 32 bytes)\n"
      "  set-password PASSWORD\n"
      "                   set the camera's Wi-Fi password (8 to 32 bytes)\n"
      "  clear-password   clear the camera's Wi-Fi password\n"
      "  reboot           reboot the camera\n"
      "  set-resolution WxH\n"
      "                   set the video size, such as 640x480 (each from 1 to 65535)\n"
      "  resolutions      list the video sizes the camera supports\n"
      "  search           look for cameras on a /24 network for --seconds, listing them as they answer\n"
      "  join-wifi NAME PASSWORD\n"
      "                   have the camera join the Wi-Fi network NAME (1 to 32 bytes) as a station,\n"
      "                   with PASSWORD (8 to 32 bytes)\n"
      "                   (the device commands exit with 0 when the camera confirmed, search when\n"
      "                   it found one, with 1 when not, and with 2 for input they refuse)\n"
      "\n"
      "options:\n"
      "  --camera ADDR    the camera's IPv4 address (default 192.168.10.123)\n"
      "  --seconds N      how long to run (default 5; snapshot: how long to wait for a picture)\n"
      "  --media-dir DIR  where photos and recordings go (default: Vantel in your Pictures folder)\n"
      "  --subnet ADDR    search: sweep ADDR's /24 network, such as 192.168.1.0 (default: the\n"
      "                   network of the first IPv4 interface that is up)\n"
      "  -v, --verbose    print all of the library's diagnostic lines on standard error (by default\n"
      "                   only its warnings and errors; VELMO_LOG=debug|info|warning|error|off also sets it)\n"
      "  -h, --help       this help\n"
      "  --version        the program's version\n",
      out);
}

// Our results go to standard output, the library's diagnostics to standard
// error (see cli_setup_log).
FILE* own_output(bool verbose) {
  cli_setup_log(verbose);
  return stdout;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    print_help(stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    printf("velmo-cli %s\n", VELMO_VERSION);
    return 0;
  }

  std::string command = args[0];
  CliOptions options;
  if (!cli_parse_options(std::vector<std::string>(args.begin() + 1, args.end()), &options)) return 2;
  snprintf(video_ip, sizeof video_ip, "%s", options.camera.c_str());
  snprintf(command_ip, sizeof command_ip, "%s", options.camera.c_str());

  if (!options.media_dir.empty()) media_files_set_folder(options.media_dir);

  if (command == "watch") return cli_watch(options, own_output(options.verbose));
  if (command == "snapshot") return cli_snapshot(options, own_output(options.verbose));
  if (command == "record") return cli_record(options, own_output(options.verbose));
  if (command == "repair") return cli_repair(options, own_output(options.verbose));
  if (cli_control_handles(command)) return cli_control(command, options, own_output(options.verbose));
  fprintf(stderr, "velmo-cli: unknown command '%s' (see velmo-cli --help)\n", command.c_str());
  return 2;
}
