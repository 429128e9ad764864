/*
 * Holds the command table, with each command's argument bounds, option bits and help text, and a
 * table of option help lines keyed by the same bits. cli_find_command looks a name up in the first
 * table, and the two help printers walk both. The whole help lists every option, while one
 * command's help keeps only the options whose bit is in that command's mask, plus the bit-0
 * entries. cli_check_arguments tests a count against a command's bounds and prints its usage line
 * on failure.
 */
#include "cli_help.h"

#include <cstdint>

#include "cli_args.h"

namespace {

// Option bits shared by the streaming commands; MEDIA adds the media folder for those that save
// files.
constexpr unsigned VIDEO = CLI_OPT_CAMERA | CLI_OPT_SECONDS;
constexpr unsigned MEDIA = VIDEO | CLI_OPT_MEDIA_DIR;

// The order here is the order of the whole help. An option shows in a command's own help only if
// its bit is in that command's mask. The SIZE_MAX bound lets repair take any number of files from
// one up.
constexpr CliCommand COMMANDS[] = {
    {"watch", "", 0, 0, VIDEO | CLI_OPT_JSON,
     "show the live stream for --seconds: a line a second (pictures/s, each transport's frames,\n"
     "bytes/s, smallest and largest picture, format, size) and a summary. A picture that arrives\n"
     "on both transports counts once.\n"
     "--json: {\"camera\", \"seconds\", \"pictures\", \"frames\": {\"udp\", \"tcp\"}, \"bytes\",\n"
     "\"smallest\", \"largest\", \"format\", \"width\", \"height\"}\n"},
    {"snapshot", "", 0, 0, MEDIA | CLI_OPT_EVERY | CLI_OPT_COUNT,
     "save the next picture as a JPEG photo in the media folder (the camera's own bytes) and\n"
     "print its path; --seconds is how long to wait for a picture.\n"
     "With --every N: a photo every N seconds, --count of them or until Ctrl+C, each path printed\n"
     "as it is saved and the progress on standard error (\"Time-lapse 23 of 100 · next in 4 s\");\n"
     "it waits for the camera as long as it runs, so it takes no --seconds.\n"},
    {"record", "", 0, 0, MEDIA | CLI_OPT_JSON | CLI_OPT_EVERY,
     "record the stream for --seconds into an AVI file (Motion JPEG at the stream's size, 15\n"
     "pictures a second) and print its path (the paths, when it went on in further files).\n"
     "First finishes recordings of the media folder that a crash left unfinished. Ctrl+C ends it\n"
     "early, finished.\n"
     "With --every N: a time-lapse, one picture every N seconds into one AVI played at 15 pictures\n"
     "a second, for --seconds from the first picture or, without --seconds, until Ctrl+C.\n"
     "--json: {\"files\": [path...], \"width\", \"height\", \"fps\", \"pictures\", \"ends_early\",\n"
     "\"error\" (only when a write failed), \"every\" (only with --every)}\n"},
    {"repair", "FILE...", 1, SIZE_MAX, CLI_OPT_JSON,
     "finish recordings that a crash or a kill left unfinished; says what it did with each file\n"
     "(errors on standard error).\n"
     "--json: {\"files\": [{\"path\", \"status\": \"repaired\"|\"finished\"|\"in_use\"|\n"
     "\"not_repairable\"|\"failed\", \"pictures\" (repaired), \"error\" (failed)}...]}\n"},
    {"export", "FILE", 1, 1, CLI_OPT_TO | CLI_OPT_JSON,
     "make a recording ready to share: H.264 in MP4 (or Matroska with --to mkv) at 15 pictures a\n"
     "second, next to the recording, which stays as it is; prints the new file's path. The progress\n"
     "goes to standard error; Ctrl+C cancels and leaves no file.\n"
     "--json: {\"path\", \"format\", \"pictures\", \"width\", \"height\"}\n"},
    {"set-ssid", "NAME", 1, 1, CLI_OPT_CAMERA, "set the camera's Wi-Fi network name (4 to 32 bytes).\n"},
    {"set-password", "PASSWORD", 1, 1, CLI_OPT_CAMERA, "set the camera's Wi-Fi password (8 to 32 bytes).\n"},
    {"clear-password", "", 0, 0, CLI_OPT_CAMERA, "clear the camera's Wi-Fi password.\n"},
    {"reboot", "", 0, 0, CLI_OPT_CAMERA, "reboot the camera.\n"},
    {"set-resolution", "WxH", 1, 1, CLI_OPT_CAMERA,
     "set the video size, such as 640x480 (each number from 1 to 65535).\n"},
    {"resolutions", "", 0, 0, CLI_OPT_CAMERA | CLI_OPT_JSON,
     "list the video sizes the camera supports.\n"
     "--json: {\"camera\", \"resolutions\": [{\"width\", \"height\", \"fps\"}...]}\n"},
    {"search", "", 0, 0, CLI_OPT_SUBNET | CLI_OPT_SECONDS | CLI_OPT_JSON,
     "look for cameras on a /24 network for --seconds and list each camera once, as it answers.\n"
     "--json: {\"network\", \"seconds\", \"cameras\": [address...]}\n"},
    {"join-wifi", "NAME PASSWORD", 2, 2, CLI_OPT_CAMERA,
     "have the camera join the Wi-Fi network NAME (1 to 32 bytes) as a station, with PASSWORD\n"
     "(8 to 32 bytes, or empty for an open network).\n"},
};

struct OptionHelp {
  // A zero bit matches every command, because cli_print_command_help tests it before masking.
  unsigned bit;  // 0: every command
  const char* text;
};

// Printed in this order. Each text carries its own indent and final line feed, so it is written
// unchanged.
constexpr OptionHelp OPTIONS[] = {
    {CLI_OPT_CAMERA, "  --camera ADDR    the camera's IPv4 address (default 192.168.10.123)\n"},
    {CLI_OPT_SECONDS, "  --seconds N      how long to run, 1 to 86400 (default 5)\n"},
    {CLI_OPT_MEDIA_DIR,
     "  --media-dir DIR  where photos and recordings go (default: Vantel in your Pictures folder)\n"},
    {CLI_OPT_SUBNET,
     "  --subnet ADDR    sweep ADDR's /24 network, such as 192.168.1.0 (default: the network of\n"
     "                   the first IPv4 interface that is up)\n"},
    {CLI_OPT_EVERY, "  --every N        time-lapse: a picture every N seconds, 1 to 86400\n"},
    {CLI_OPT_COUNT, "  --count M        time-lapse: M photos, 1 to 1000000 (default: until Ctrl+C)\n"},
    {CLI_OPT_TO, "  --to mp4|mkv     export: the kind of file to make (default mp4)\n"},
    {CLI_OPT_JSON, "  --json           print the result as one JSON object (see the commands)\n"},
    {0,
     "  -v, --verbose    all of the library's diagnostic lines on standard error (by default only\n"
     "                   its warnings and errors; VELMO_LOG=debug|info|warning|error|off sets it too)\n"},
    {0, "  -h, --help       the help (velmo-cli COMMAND --help: the command's)\n"},
};

// Shared by the whole help and each command's help.
constexpr const char* EXIT_CODES =
    "exit codes (every command):\n"
    "  0  done\n"
    "  1  failed: the camera did not confirm, answer or send a picture, no camera answered the\n"
    "     search, or a file could not be made, written or repaired\n"
    "  2  usage: an unknown command or option, a bad value, a missing or extra argument, or a\n"
    "     name, password or size outside the rules; nothing was sent\n"
    "  3  record: the camera fell silent and the recording ends early (finished); a time-lapse\n"
    "     waits a silence out and never ends with 3\n";

constexpr const char* OUTPUT =
    "Results go to standard output, errors and diagnostics to standard error. The camera's\n"
    "answers are English, or Chinese when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES,\n"
    "LANG).\n";

void print_usage(const CliCommand& c, FILE* out) {
  // With no arguments the space is left out: "velmo-cli reboot [options]", but "velmo-cli
  // join-wifi NAME PASSWORD [options]".
  fprintf(out, "velmo-cli %s%s%s [options]\n", c.name, *c.arguments != '\0' ? " " : "", c.arguments);
}

// Prints each line of `text` indented by `indent` spaces.
void print_indented(const char* text, int indent, FILE* out) {
  // A last line without '\n' is still printed, a final '\n' adds no blank line, and an empty text
  // prints nothing. "a\nb\n" gives two indented lines.
  for (const char* line = text; *line != '\0';) {
    const char* end = line;
    while (*end != '\0' && *end != '\n') end++;
    // "%*s" with an empty string writes `indent` spaces; "%.*s" writes the line without its line
    // feed.
    fprintf(out, "%*s%.*s\n", indent, "", int(end - line), line);
    line = *end == '\n' ? end + 1 : end;
  }
}

}  // namespace

const CliCommand* cli_find_command(const std::string& name) {
  for (const CliCommand& c : COMMANDS) {
    // Exact, case-sensitive match; the pointer is into the static table, so it stays valid for the
    // whole run.
    if (name == c.name) return &c;
  }
  return nullptr;
}

void cli_print_help(FILE* out) {
  fputs("usage: velmo-cli COMMAND [options]\n       velmo-cli COMMAND --help\n       velmo-cli --version\n\n"
        "commands:\n",
        out);
  for (const CliCommand& c : COMMANDS) {
    fprintf(out, "  %s%s%s\n", c.name, *c.arguments != '\0' ? " " : "", c.arguments);
    print_indented(c.summary, 6, out);
  }
  fputs("\noptions (each command takes those its --help lists):\n", out);
  for (const OptionHelp& o : OPTIONS) fputs(o.text, out);
  // --version sits outside OPTIONS, so only the whole help lists it.
  fputs("  --version        the program's version\n\n", out);
  fputs(OUTPUT, out);
  fputs("\n", out);
  fputs(EXIT_CODES, out);
}

void cli_print_command_help(const CliCommand& c, FILE* out) {
  fputs("usage: ", out);
  print_usage(c, out);
  fputs("\n", out);
  print_indented(c.summary, 2, out);
  fputs("\noptions:\n", out);
  for (const OptionHelp& o : OPTIONS) {
    // Keeps the bit-0 entries (-v, -h) and those in the command's mask.
    if (o.bit == 0 || (c.options & o.bit) != 0) fputs(o.text, out);
  }
  fputs("\n", out);
  fputs(EXIT_CODES, out);
}

bool cli_check_arguments(const CliCommand& c, size_t count) {
  // For set-ssid (1 to 1), a count of 2 prints "velmo-cli: too many arguments; usage: velmo-cli
  // set-ssid NAME [options]", and a count of 0 prints the same line without "too many arguments".
  if (count >= c.min_arguments && count <= c.max_arguments) return true;
  fputs(count > c.max_arguments ? "velmo-cli: too many arguments; usage: " : "velmo-cli: usage: ", stderr);
  print_usage(c, stderr);
  return false;
}
