// The desktop program's command line, parsed without Qt so that it can be
// read (and --help answered) before any window system is touched.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct AppOptions {
  std::string camera = "192.168.10.123";  // the camera's own default address
  bool camera_given = false;              // --camera was on the command line
  std::string media_dir;                  // empty: the default media folder
  bool demo = false;                      // run a simulated camera in-process
  bool autopilot = false;                 // press the buttons by itself (headless demo)
  bool start = false;                     // --start: press Start once the window shows
  bool new_window = false;                // --new-window: one of several windows (New window)
  bool verbose = false;                   // -v: every diagnostic line, the per-frame ones too
  bool help = false;
  bool version = false;
};

// The address the simulated camera of --demo listens on unless --camera
// names another loopback address.
inline constexpr const char* APP_DEMO_ADDRESS = "127.0.0.1";

// Parses the arguments after the program name. On error prints the reason
// to standard error and returns false. With `skip_foreign`, arguments that
// do not begin with "--" and are none of ours are passed over: Qt's own
// options, which are taken out only when Qt starts, and their values.
bool app_parse_options(const std::vector<std::string>& args, AppOptions* options, bool skip_foreign = false);

// The options of this run that a new window of the program (another camera)
// is started with as well: --media-dir when it was given, -v.
std::vector<std::string> app_options_passed_on(const AppOptions& given);

// --help and --version are answered before the window system starts,
// whatever else the command line holds (Qt's options too).
enum AppTextRequest { APP_TEXT_NONE, APP_TEXT_HELP, APP_TEXT_VERSION };
AppTextRequest app_text_request(const std::vector<std::string>& args);

void app_print_help(FILE* out);

// The program's version as --version and the About box show it: the
// project's version without a patch level of 0 ("1.0" for 1.0.0).
std::string app_version_text();
