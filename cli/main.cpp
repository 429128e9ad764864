// velmo-cli: the command-line client of libzudared.
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app_language.h"
#include "cli_args.h"
#include "cli_control.h"
#include "cli_export.h"
#include "cli_help.h"
#include "cli_media.h"
#include "cli_watch.h"
#include "media_files.h"
#include "zudared.h"

#ifndef VELMO_VERSION
#define VELMO_VERSION "0"
#endif

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    cli_print_help(stderr);
    return CLI_EXIT_USAGE;
  }
  if (args[0] == "-h" || args[0] == "--help" || (args[0] == "help" && args.size() == 1)) {
    cli_print_help(stdout);
    return CLI_EXIT_DONE;
  }
  if (args[0] == "--version") {
    printf("velmo-cli %s\n", VELMO_VERSION);
    return CLI_EXIT_DONE;
  }
  // "help COMMAND" is "COMMAND --help".
  if (args[0] == "help" && args.size() == 2) args = {args[1], "--help"};

  const CliCommand* command = cli_find_command(args[0]);
  if (command == nullptr) {
    fprintf(stderr, "velmo-cli: unknown command '%s' (see velmo-cli --help)\n", args[0].c_str());
    return CLI_EXIT_USAGE;
  }
  CliOptions options;
  if (!cli_parse_options(command->name, std::vector<std::string>(args.begin() + 1, args.end()), command->options,
                         &options)) {
    return CLI_EXIT_USAGE;
  }
  if (options.help) {
    cli_print_command_help(*command, stdout);
    return CLI_EXIT_DONE;
  }
  if (!cli_check_arguments(*command, options.positional.size())) return CLI_EXIT_USAGE;

  // Qt serves the catalogue of the camera's answers, the window's own. It
  // sets the process's locale from the environment; numbers stay as C
  // writes them, for the scripts that read them.
  int qt_argc = 1;
  QCoreApplication qt(qt_argc, argv);
  setlocale(LC_NUMERIC, "C");
  app_language_install();

  // Our results go to standard output, the library's diagnostics to
  // standard error.
  cli_setup_log(options.verbose);
  snprintf(video_ip, sizeof video_ip, "%s", options.camera.c_str());
  snprintf(command_ip, sizeof command_ip, "%s", options.camera.c_str());
  if (!options.media_dir.empty()) media_files_set_folder(options.media_dir);

  std::string name = command->name;
  if (name == "watch") return cli_watch(options, stdout);
  if (name == "snapshot") return cli_snapshot(options, stdout);
  if (name == "record") return cli_record(options, stdout);
  if (name == "repair") return cli_repair(options, stdout);
  if (name == "export") return cli_export(options, stdout);
  return cli_control(name, options, stdout);
}
