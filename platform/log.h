// log: the one place diagnostics go. Every module writes its lines through
// here, each at a level; one sink (standard output unless a program chooses
// standard error) takes each line whole, so lines of different threads never
// mix.
//
// Levels, from the most to the least verbose: debug (a line per frame or
// datagram), info (what a user may want to follow: threads started, files
// written), warning, error. The level in force comes from VELMO_LOG
// (debug|info|warning|error|off) or from the program (-v / --verbose);
// lines below it cost one relaxed load and nothing else.
//
// Secrets (passwords) are never passed in: log their length instead.
#pragma once

#include <cstdio>

enum class LogLevel : int { debug = 0, info = 1, warning = 2, error = 3, off = 4 };

// The level in force; info until a program or VELMO_LOG says otherwise.
LogLevel log_level();
void log_set_level(LogLevel level);
// Parses "debug", "info", "warning" (or "warn"), "error" and "off"; false
// for anything else, `level` untouched.
bool log_parse_level(const char* text, LogLevel* level);
// Applies VELMO_LOG when it is set and valid; true when it was.
bool log_level_from_env();

// Where lines go (stdout unless set); the stream must outlive every line.
void log_set_stream(FILE* stream);

// A function that takes every line that passes the level instead of the
// stream (tests); null restores the stream.
using LogSink = void (*)(LogLevel level, const char* line, void* user);
void log_set_sink(LogSink sink, void* user);

inline bool log_enabled(LogLevel level) { return level >= log_level(); }

// Writes one formatted line (the format carries its own line ends, as the
// texts have always had them) when `level` passes.
void log_write(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define LOG_DEBUG(...) \
  do { \
    if (log_enabled(LogLevel::debug)) log_write(LogLevel::debug, __VA_ARGS__); \
  } while (0)
#define LOG_INFO(...) log_write(LogLevel::info, __VA_ARGS__)
#define LOG_WARN(...) log_write(LogLevel::warning, __VA_ARGS__)
#define LOG_ERROR(...) log_write(LogLevel::error, __VA_ARGS__)
