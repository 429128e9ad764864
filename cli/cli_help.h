// velmo-cli's commands as the command line sees them: their names, the
// arguments and options each takes, and the help texts, with the one table
// of exit codes that every command shares.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct CliCommand {
  const char* name;
  const char* arguments;  // as the usage line shows them, such as "NAME PASSWORD"
  size_t min_arguments;
  size_t max_arguments;   // SIZE_MAX: any number
  unsigned options;       // CliOptionSet: what the command takes besides -v and -h
  const char* summary;    // what it does, lines of the help, each ending in '\n'
};

// The command called `name`, or null.
const CliCommand* cli_find_command(const std::string& name);

// The whole program's help: every command, every option, the exit codes.
void cli_print_help(FILE* out);
// One command's help: its usage, what it does, its options, the exit codes.
void cli_print_command_help(const CliCommand& command, FILE* out);

// Checks the number of arguments; else prints the usage line to standard
// error and returns false.
bool cli_check_arguments(const CliCommand& command, size_t count);
