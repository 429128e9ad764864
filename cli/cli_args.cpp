/*
 * Reads velmo-cli's command-line options into a CliOptions and checks the text rules of the device
 * commands. cli_parse_options first scans for a help request, then builds an option table from the
 * bits in `allowed`, walks it with an OptionReader, validates each value as it comes and finally
 * checks the rules that tie options together. Every refusal prints one line to standard error and
 * returns false. cli_setup_log, cli_check_length and cli_parse_size are independent helpers used
 * after parsing.
 */
#include "cli_args.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "log.h"
#include "options.h"

namespace {

// Accepts only a whole-string decimal match inside [min, max]; "12a" stops at 'a' and fails, "0"
// with min 1 fails, and a value too big for int fails through the error code. On failure *out is
// left as it was.
bool parse_int(const std::string& text, int min, int max, int* out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  *out = value;
  return true;
}

// True only for one or more ASCII digits, so a sign or an empty part is refused before parse_int
// sees it.
bool is_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool cli_parse_options(const char* command, const std::vector<std::string>& args, unsigned allowed,
                       CliOptions* options) {
  // Help is looked for before any validation, so "-h" wins even beside a bad value; the scan stops
  // at "--", so a "-h" after it stays an argument. Returning here leaves the other fields at their
  // defaults.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      return true;
    }
  }
  // These ids tie each OptionSpec to a case of the value switch below.
  enum { CAMERA, SECONDS, MEDIA_DIR, SUBNET, TO, EVERY, COUNT, JSON, VERBOSE };
  struct Named {
    OptionSpec spec;
    unsigned bit;  // 0: every command takes it
  };
  // Each spec is paired with the CliOptionSet bit that admits it; --verbose has bit 0 and is
  // offered to every command.
  constexpr Named NAMED[] = {{{"--camera", nullptr, true, CAMERA}, CLI_OPT_CAMERA},
                             {{"--seconds", nullptr, true, SECONDS}, CLI_OPT_SECONDS},
                             {{"--media-dir", nullptr, true, MEDIA_DIR}, CLI_OPT_MEDIA_DIR},
                             {{"--subnet", nullptr, true, SUBNET}, CLI_OPT_SUBNET},
                             {{"--json", nullptr, false, JSON}, CLI_OPT_JSON},
                             {{"--to", nullptr, true, TO}, CLI_OPT_TO},
                             {{"--every", nullptr, true, EVERY}, CLI_OPT_EVERY},
                             {{"--count", nullptr, true, COUNT}, CLI_OPT_COUNT},
                             {{"--verbose", "-v", false, VERBOSE}, 0}};
  // Options outside `allowed` are left out of the table, so the reader reports them as unknown.
  std::vector<OptionSpec> table;
  for (const Named& n : NAMED) {
    if (n.bit == 0 || (allowed & n.bit) != 0) table.push_back(n.spec);
  }
  OptionReader reader(args, table, true);
  for (OptionItem item = reader.next(); item.kind != OptionKind::end; item = reader.next()) {
    switch (item.kind) {
      case OptionKind::argument:
        options->positional.push_back(*item.word);
        continue;
      case OptionKind::unknown:
        // A word that names a real option this command does not take gets its own message, e.g.
        // "snapshot takes no --subnet", rather than "unknown option".
        for (const Named& n : NAMED) {
          if (*item.word == n.spec.name) {
            fprintf(stderr, "velmo-cli: %s takes no %s (see velmo-cli %s --help)\n", command, n.spec.name, command);
            return false;
          }
        }
        fprintf(stderr, "velmo-cli: unknown option '%s' (see velmo-cli %s --help)\n", item.word->c_str(), command);
        return false;
      case OptionKind::missing_value:
        fprintf(stderr, "velmo-cli: %s needs a value\n", item.word->c_str());
        return false;
      // A recognised option falls through to the value switch; `end` cannot arrive here because
      // the loop condition stops on it.
      case OptionKind::option:
      case OptionKind::end:
        break;
    }
    // Flags such as --json carry no value, so their text is empty and unused.
    const std::string text = item.value != nullptr ? *item.value : std::string();
    switch (item.id) {
      case CAMERA:
        if (!option_is_ipv4(text)) {
          fprintf(stderr, "velmo-cli: --camera wants an IPv4 address, not '%s'\n", text.c_str());
          return false;
        }
        options->camera = text;
        break;
      case SECONDS:
        if (!parse_int(text, 1, 86400, &options->seconds)) {
          fprintf(stderr, "velmo-cli: --seconds wants a number from 1 to 86400, not '%s'\n", text.c_str());
          return false;
        }
        // Separates an explicit --seconds from the default of 5, which the snapshot rule below
        // needs.
        options->seconds_given = true;
        break;
      case EVERY:
        if (!parse_int(text, 1, 86400, &options->every)) {
          fprintf(stderr, "velmo-cli: --every wants a number of seconds from 1 to 86400, not '%s'\n", text.c_str());
          return false;
        }
        break;
      case COUNT:
        if (!parse_int(text, 1, 1000000, &options->count)) {
          fprintf(stderr, "velmo-cli: --count wants a number from 1 to 1000000, not '%s'\n", text.c_str());
          return false;
        }
        break;
      case MEDIA_DIR:
        options->media_dir = text;
        break;
      case SUBNET:
        if (!option_is_ipv4(text)) {
          fprintf(stderr, "velmo-cli: --subnet wants an IPv4 address such as 192.168.1.0, not '%s'\n", text.c_str());
          return false;
        }
        options->subnet = text;
        break;
      case TO:
        options->to = text;
        break;
      case JSON:
        options->json = true;
        break;
      case VERBOSE:
        options->verbose = true;
        break;
    }
  }
  // --count alone is refused, e.g. "--count 10" without --every; count 0 means no --count was
  // given, since parsing allows only 1 and up.
  if (options->count != 0 && options->every == 0) {
    fprintf(stderr, "velmo-cli: --count needs --every\n");
    return false;
  }
  // A time-lapse snapshot runs for its count or until stopped; its first
  // picture is waited for as long as that.
  if (options->every != 0 && options->seconds_given && std::string(command) == "snapshot") {
    fprintf(stderr, "velmo-cli: snapshot --every takes no --seconds (--count or Ctrl+C ends it)\n");
    return false;
  }
  return true;
}

// The stream is set first; a level from VELMO_LOG replaces the warning default, and -v then
// overrides both with debug.
void cli_setup_log(bool verbose) {
  log_set_stream(stderr);
  if (!log_level_from_env()) log_set_level(LogLevel::warning);
  if (verbose) log_set_level(LogLevel::debug);
}

bool cli_check_length(const std::string& text, size_t min, const char* what) {
  // Both limits are inclusive and count bytes, not characters: with min 8, a 6-byte "secret" is
  // refused, a 32-byte text passes.
  if (text.size() >= min && text.size() <= CLI_TEXT_MAX) return true;
  fprintf(stderr, "velmo-cli: %s must be %zu to %zu bytes, not %zu\n", what, min, CLI_TEXT_MAX, text.size());
  return false;
}

bool cli_parse_size(const std::string& text, int* width, int* height) {
  // Splits at the first 'x' or 'X': "640x480" gives "640" and "480"; "640x" fails on the empty
  // right side, "1x2x3" on the non-digit "2x3", and "0x10" because width 0 is below 1.
  size_t x = text.find_first_of("xX");
  if (x != std::string::npos && is_digits(text.substr(0, x)) && is_digits(text.substr(x + 1)) &&
      parse_int(text.substr(0, x), 1, CLI_SIZE_MAX, width) && parse_int(text.substr(x + 1), 1, CLI_SIZE_MAX, height)) {
    return true;
  }
  fprintf(stderr, "velmo-cli: set-resolution wants WxH with both from 1 to %d, such as 640x480, not '%s'\n",
          CLI_SIZE_MAX, text.c_str());
  return false;
}
