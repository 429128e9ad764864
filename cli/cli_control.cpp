#include "cli_control.h"

#include <arpa/inet.h>

#include <string>

#include "device_search.h"
#include "settings_actions.h"
#include "station_check.h"
#include "station_setup.h"
#include "zudared.h"

namespace {

struct Command {
  const char* name;
  size_t arguments;
  const char* usage;
};

constexpr Command COMMANDS[] = {
    {"set-ssid", 1, "set-ssid NAME"},
    {"set-password", 1, "set-password PASSWORD"},
    {"clear-password", 0, "clear-password"},
    {"reboot", 0, "reboot"},
    {"set-resolution", 1, "set-resolution WxH"},
    {"resolutions", 0, "resolutions"},
    {"search", 0, "search --subnet A.B.C.0 [--seconds N]"},
    {"join-wifi", 2, "join-wifi NAME PASSWORD"},
};

const Command* find_command(const std::string& name) {
  for (const Command& c : COMMANDS) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

int exit_status(int result) { return result == 1 ? 0 : result == 0 ? 1 : 2; }

// Runs one settings action on an open channel, as the settings dialog does:
// the channel's opening is not reported, a failed one makes the command fail.
template <typename Action>
int run_setting(Action action, FILE* out) {
  RV_InitSocket();
  SettingsOutcome outcome = action();
  RV_DeinitSocket();
  fputs(outcome.text.c_str(), out);
  if (outcome.text.empty() || outcome.text.back() != '\n') fputc('\n', out);
  return exit_status(outcome.result);
}

int set_resolution(const std::string& size, FILE* out) {
  int width = 0, height = 0;
  if (!cli_parse_size(size, &width, &height)) return 2;
  std::string w = std::to_string(width), h = std::to_string(height);
  return run_setting([&] { return settings_set_resolution(w.c_str(), h.c_str()); }, out);
}

void on_found(void* owner, const SearchList* list) {
  auto* out = static_cast<FILE*>(owner);
  fprintf(out, "found %s\n", search_address_text(list->addresses[list->count - 1]).text);
  fflush(out);
}

int search(const CliOptions& options, FILE* out) {
  std::string base = options.subnet;
  if (base.empty()) {
    in_addr host{};
    if (!search_host_address(&host)) {
      fprintf(stderr, "velmo-cli: no network interface with an IPv4 address is up; give --subnet\n");
      return 2;
    }
    base = search_address_text(sockaddr_in{AF_INET, 0, host, {}}).text;
  }
  in_addr network{};
  inet_pton(AF_INET, base.c_str(), &network);
  network.s_addr = htonl(ntohl(network.s_addr) & 0xFFFFFF00u);

  fprintf(out, "searching %s/24 for %d s\n", search_address_text(sockaddr_in{AF_INET, 0, network, {}}).text,
          options.seconds);
  fflush(out);
  // Before the search's threads start, so that they leave the signals to it.
  CliSignals signals;
  std::string why;
  if (!start_search(base.c_str(), out, on_found, &why)) {
    fprintf(stderr, "velmo-cli: no search: %s\n", why.c_str());
    return 1;
  }
  signals.wait_ms(options.seconds * 1000);
  stop_search();
  const SearchList& found = search_found();
  fputs(search_clients_text(&found).c_str(), out);
  return found.count > 0 ? 0 : 1;
}

int join_wifi(const CliOptions& options, FILE* out) {
  const std::string& name = options.positional[0];
  const std::string& password = options.positional[1];
  switch (station_params_check(name.c_str(), password.c_str())) {
    case StationCheck::ok:
      break;
    case StationCheck::name_empty:
    case StationCheck::name_too_long:
      fprintf(stderr, "velmo-cli: the network name must be 1 to %zu bytes, not %zu\n", STATION_TEXT_MAX, name.size());
      return 2;
    case StationCheck::password_too_short:
    case StationCheck::password_too_long:
      fprintf(stderr, "velmo-cli: the password must be empty (an open network) or %zu to %zu bytes, not %zu\n",
              STATION_PASSWORD_MIN, STATION_TEXT_MAX, password.size());
      return 2;
  }
  int result = send_station_params(name.c_str(), password.c_str());
  fprintf(out, "%s\n", result == 1 ? STATION_TEXT_OK : STATION_TEXT_FAIL);
  return exit_status(result);
}

}  // namespace

bool cli_control_handles(const std::string& command) { return find_command(command) != nullptr; }

int cli_control(const std::string& name, const CliOptions& options, FILE* out) {
  const Command* command = find_command(name);
  if (command == nullptr) return 2;
  if (options.positional.size() != command->arguments) {
    fprintf(stderr, "velmo-cli: usage: velmo-cli %s [options]\n", command->usage);
    return 2;
  }
  const std::vector<std::string>& args = options.positional;
  if (name == "set-ssid") {
    if (!cli_check_length(args[0], CLI_NAME_MIN, "the network name")) return 2;
    return run_setting([&] { return settings_set_name(args[0].c_str()); }, out);
  }
  if (name == "set-password") {
    if (!cli_check_length(args[0], CLI_PASSWORD_MIN, "the password")) return 2;
    return run_setting([&] { return settings_set_password(args[0].c_str()); }, out);
  }
  if (name == "clear-password") return run_setting(settings_clear_password, out);
  if (name == "reboot") return run_setting(settings_reboot, out);
  if (name == "set-resolution") return set_resolution(args[0], out);
  if (name == "resolutions") return run_setting(settings_list_resolutions, out);
  if (name == "search") return search(options, out);
  return join_wifi(options, out);
}
