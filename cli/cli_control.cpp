/*
 * Runs velmo-cli's device commands against the camera and turns their outcomes into exit codes.
 * Settings commands open the library's socket, run one settings action, close it, and then print
 * the camera's answer; the resolution list is queried the same way and printed as text or JSON.
 * The search sweeps a /24 network for a given time or until a stop signal, printing cameras as
 * they answer, and joining a Wi-Fi network checks the name and password before sending.
 * cli_control reads positional arguments by index, so its caller must have checked their number.
 */
#include "cli_control.h"

#include <arpa/inet.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>
#include <string>

#include "cli_output.h"
#include "device_search.h"
#include "settings_actions.h"
#include "settings_texts.h"
#include "shell.h"
#include "station_check.h"
#include "station_setup.h"
#include "stop_signals.h"
#include "zudared.h"

namespace {

// The camera's answer on standard output; a failure on standard error.
int report(int result, const std::string& text, FILE* out) {
  // Result 1 prints the answer to `out` and exits 0; result 0 exits 1 and any other value exits 2,
  // both printing to standard error.
  cli_print_text(result == 1 ? out : stderr, settings_outcome_text(text));
  return result == 1 ? CLI_EXIT_DONE : result == 0 ? CLI_EXIT_FAILED : CLI_EXIT_USAGE;
}

// Runs one settings action on an open channel, as the settings dialog does:
// the channel's opening is not reported, a failed one makes the command fail.
template <typename Action>
int run_setting(Action action, FILE* out) {
  // The socket is closed before the outcome is printed, so the report never runs while the channel
  // is open.
  RV_InitSocket();
  SettingsOutcome outcome = action();
  RV_DeinitSocket();
  return report(outcome.result, outcome.text, out);
}

int set_resolution(const std::string& size, FILE* out) {
  int width = 0, height = 0;
  if (!cli_parse_size(size, &width, &height)) return CLI_EXIT_USAGE;
  // The numbers are sent as rewritten by parsing, so "0640x480" goes out as "640" and "480".
  std::string w = std::to_string(width), h = std::to_string(height);
  return run_setting([&] { return settings_set_resolution(w.c_str(), h.c_str()); }, out);
}

int resolutions(const CliOptions& options, FILE* out) {
  RV_InitSocket();
  ResolutionList* list = RV_SendGetResolution();
  RV_DeinitSocket();
  // A null list returns before std::free, which releases the list only after it has been printed.
  if (list == nullptr) return report(0, SETTINGS_TEXT_LIST_FAILED, out);
  if (options.json) {
    QJsonArray entries;
    // At most 16 entries go into the JSON, whatever count the camera reports.
    for (int k = 0; k < list->count && k < 16; k++) {
      const ResolutionEntry& e = list->entries[k];
      entries.append(QJsonObject{{"width", e.width}, {"height", e.height}, {"fps", e.fps}});
    }
    cli_print_json(out, {{"camera", QString::fromStdString(options.camera)}, {"resolutions", entries}});
  } else {
    cli_print_text(out, settings_outcome_text(settings_resolution_text(list)));
  }
  std::free(list);
  return CLI_EXIT_DONE;
}

// What the search's notification prints to: the list's lines as the
// cameras answer, unless the list is printed as JSON at the end.
struct SearchOutput {
  FILE* out;
  bool lines;
};

// On the search's receiver thread, once per new camera.
void on_found(void* owner, const SearchList* list) {
  // `list->count` already includes the new camera, so its address sits at count - 1; the flush
  // makes each line appear as it is found even when output is a pipe.
  auto* output = static_cast<SearchOutput*>(owner);
  if (!output->lines) return;
  fprintf(output->out, "%d : %s\n", list->count, search_address_text(list->addresses[list->count - 1]).text);
  fflush(output->out);
}

int search(const CliOptions& options, FILE* out) {
  std::string base = options.subnet;
  if (base.empty()) {
    in_addr host{};
    if (!search_host_address(&host)) {
      fprintf(stderr, "velmo-cli: no network interface with an IPv4 address is up; give --subnet\n");
      return CLI_EXIT_FAILED;
    }
    // With no --subnet the host's own IPv4 address is the base of the sweep.
    base = search_address_text(sockaddr_in{AF_INET, 0, host, {}}).text;
  }
  in_addr network{};
  inet_pton(AF_INET, base.c_str(), &network);
  network.s_addr = htonl(ntohl(network.s_addr) & 0xFFFFFF00u);
  std::string network_text = std::string(search_address_text(sockaddr_in{AF_INET, 0, network, {}}).text) + "/24";

  // This note goes to standard error so that standard output holds only the list or the JSON.
  fprintf(stderr, "searching %s for %d s\n", network_text.c_str(), options.seconds);
  SearchOutput output{out, !options.json};
  // The heading of the list that the found cameras' lines follow.
  if (output.lines) fputs("Clients List:\n", out);
  // Ctrl+C or SIGTERM ends the search early.
  StopSignals signals({SIGINT, SIGTERM}, StopSignals::second_ignored);
  std::string why;
  if (!start_search(base.c_str(), &output, on_found, &why)) {
    fprintf(stderr, "velmo-cli: no search: %s\n", why.c_str());
    return CLI_EXIT_FAILED;
  }
  // Waits up to --seconds (at most 86,400,000 ms) or until a stop signal arrives.
  signals.wait(options.seconds * 1000);
  // The search is stopped before the found list is read, so the list no longer changes while it is
  // printed.
  stop_search();
  const SearchList& found = search_found();
  // The JSON is printed even when no camera answered; the exit code still reports the failure.
  if (options.json) {
    QJsonArray cameras;
    for (int32_t k = 0; k < found.count; k++) cameras.append(search_address_text(found.addresses[k]).text);
    cli_print_json(out, {{"network", QString::fromStdString(network_text)},
                         {"seconds", options.seconds},
                         {"cameras", cameras}});
  }
  if (found.count == 0) {
    fprintf(stderr, "no camera answered\n");
    return CLI_EXIT_FAILED;
  }
  return CLI_EXIT_DONE;
}

int join_wifi(const CliOptions& options, FILE* out) {
  const std::string& name = options.positional[0];
  const std::string& password = options.positional[1];
  // Both name failures share one message and both password failures another, each giving the
  // limits and the actual byte count.
  switch (station_params_check(name.c_str(), password.c_str())) {
    case StationCheck::ok:
      break;
    case StationCheck::name_empty:
    case StationCheck::name_too_long:
      fprintf(stderr, "velmo-cli: the network name must be 1 to %zu bytes, not %zu\n", STATION_TEXT_MAX, name.size());
      return CLI_EXIT_USAGE;
    case StationCheck::password_too_short:
    case StationCheck::password_too_long:
      fprintf(stderr, "velmo-cli: the password must be empty (an open network) or %zu to %zu bytes, not %zu\n",
              STATION_PASSWORD_MIN, STATION_TEXT_MAX, password.size());
      return CLI_EXIT_USAGE;
  }
  int result = send_station_params(name.c_str(), password.c_str());
  return report(result, result == 1 ? STATION_TEXT_OK : STATION_TEXT_FAIL, out);
}

}  // namespace

// Any name not matched here runs join_wifi, so the caller must pass only known command names.
int cli_control(const std::string& name, const CliOptions& options, FILE* out) {
  const std::vector<std::string>& args = options.positional;
  if (name == "set-ssid") {
    // set-ssid wants 4 to 32 bytes, set-password 8 to 32; a refusal returns exit 2 before anything
    // is sent.
    if (!cli_check_length(args[0], CLI_NAME_MIN, "the network name")) return CLI_EXIT_USAGE;
    return run_setting([&] { return settings_set_name(args[0].c_str()); }, out);
  }
  if (name == "set-password") {
    if (!cli_check_length(args[0], CLI_PASSWORD_MIN, "the password")) return CLI_EXIT_USAGE;
    return run_setting([&] { return settings_set_password(args[0].c_str()); }, out);
  }
  if (name == "clear-password") return run_setting([] { return settings_clear_password(); }, out);
  if (name == "reboot") return run_setting([] { return settings_reboot(); }, out);
  if (name == "set-resolution") return set_resolution(args[0], out);
  if (name == "resolutions") return resolutions(options, out);
  if (name == "search") return search(options, out);
  return join_wifi(options, out);
}
