// velmo-cli's set-up, without Qt: its options, where its diagnostics go and
// the input rules of the device commands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The exit codes, the same for every command.
enum CliExit : int {
  CLI_EXIT_DONE = 0,
  CLI_EXIT_FAILED = 1,       // the camera did not confirm or send, or a file failed
  CLI_EXIT_USAGE = 2,        // the command line was refused; nothing was sent
  CLI_EXIT_ENDS_EARLY = 3,   // record: the camera fell silent, the file ends early
};

// The options a command may take, besides -v and -h.
enum CliOptionSet : unsigned {
  CLI_OPT_CAMERA = 1u << 0,
  CLI_OPT_SECONDS = 1u << 1,
  CLI_OPT_MEDIA_DIR = 1u << 2,
  CLI_OPT_SUBNET = 1u << 3,
  CLI_OPT_JSON = 1u << 4,
  CLI_OPT_TO = 1u << 5,
  CLI_OPT_EVERY = 1u << 6,
  CLI_OPT_COUNT = 1u << 7,
};

struct CliOptions {
  std::string camera = "192.168.10.123";  // the camera's own default address
  int seconds = 5;
  bool seconds_given = false;  // --seconds was on the command line
  int every = 0;               // time-lapse: a picture every so many seconds; 0: no time-lapse
  int count = 0;               // time-lapse: how many photos; 0: until stopped
  bool verbose = false;  // the library's debug lines too
  bool json = false;     // the result as one JSON object on standard output
  bool help = false;     // the command's help instead of the command
  std::string subnet;    // search: an address of the /24 network to sweep; empty: the host's own
  std::string media_dir;  // empty: the default media folder
  std::string to = "mp4";  // export: the container, mp4 or mkv
  std::vector<std::string> positional;
};

// Parses the options that follow the name of `command`, taking only those in
// `allowed`; after "--" every word is an argument. -h or --help before "--"
// asks for the command's help and wins over everything else. --count needs
// --every, and a time-lapse snapshot takes no --seconds. On error prints the
// reason to standard error and returns false.
bool cli_parse_options(const char* command, const std::vector<std::string>& args, unsigned allowed,
                       CliOptions* options);

// The library's diagnostics go to standard error, so that standard output
// holds only the program's own results: warnings and errors by default,
// VELMO_LOG's level when it is set, everything with -v.
void cli_setup_log(bool verbose);

// Input rules of the device commands, in bytes. A text outside its rule is
// refused before anything is sent: the rule goes to standard error and the
// command exits with 2.
inline constexpr size_t CLI_NAME_MIN = 4;          // set-ssid, as the settings dialog
inline constexpr size_t CLI_TEXT_MAX = 32;         // names and passwords
inline constexpr size_t CLI_PASSWORD_MIN = 8;      // set-password (join-wifi: station_check.h)
inline constexpr int CLI_SIZE_MAX = 65535;         // set-resolution, each way

// Checks that `text` is `min` to CLI_TEXT_MAX bytes long; else prints
// "velmo-cli: <what> must be <min> to 32 bytes, not <n>" to standard error.
bool cli_check_length(const std::string& text, size_t min, const char* what);
// Reads "WxH" (digits, 'x' or 'X', digits) with both numbers from 1 to 65535;
// else prints the rule to standard error.
bool cli_parse_size(const std::string& text, int* width, int* height);
