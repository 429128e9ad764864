#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int> current_level{static_cast<int>(LogLevel::info)};

// The stream and the sink change rarely (at start-up, in tests); the lock
// also keeps one line whole against another thread's.
std::mutex sink_lock;
FILE* out_stream = nullptr;  // null: stdout
LogSink out_sink = nullptr;
void* out_user = nullptr;

// Applies VELMO_LOG before main, so that the library's lines follow it in
// every program that links it, also one that never calls us.
const bool env_applied = log_level_from_env();

}  // namespace

LogLevel log_level() { return static_cast<LogLevel>(current_level.load(std::memory_order_relaxed)); }

void log_set_level(LogLevel level) { current_level.store(static_cast<int>(level), std::memory_order_relaxed); }

bool log_parse_level(const char* text, LogLevel* level) {
  if (text == nullptr) return false;
  static const struct {
    const char* name;
    LogLevel level;
  } names[] = {{"debug", LogLevel::debug}, {"info", LogLevel::info},   {"warning", LogLevel::warning},
               {"warn", LogLevel::warning}, {"error", LogLevel::error}, {"off", LogLevel::off}};
  for (const auto& n : names) {
    if (std::strcmp(text, n.name) == 0) {
      *level = n.level;
      return true;
    }
  }
  return false;
}

bool log_level_from_env() {
  (void)env_applied;
  LogLevel level;
  if (!log_parse_level(std::getenv("VELMO_LOG"), &level)) return false;
  log_set_level(level);
  return true;
}

void log_set_stream(FILE* stream) {
  std::lock_guard guard(sink_lock);
  out_stream = stream;
}

void log_set_sink(LogSink sink, void* user) {
  std::lock_guard guard(sink_lock);
  out_sink = sink;
  out_user = user;
}

void log_write(LogLevel level, const char* format, ...) {
  if (level == LogLevel::off || !log_enabled(level)) return;
  char small[512];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  char* line = small;
  char* big = nullptr;
  if (size_t(length) >= sizeof small) {
    big = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (big == nullptr) return;
    va_start(args, format);
    std::vsnprintf(big, size_t(length) + 1, format, args);
    va_end(args);
    line = big;
  }
  {
    std::lock_guard guard(sink_lock);
    if (out_sink != nullptr) {
      out_sink(level, line, out_user);
    } else {
      FILE* stream = out_stream != nullptr ? out_stream : stdout;
      std::fwrite(line, 1, size_t(length), stream);
      // A line of ours is complete when it ends; a reader of a pipe should
      // not wait for a buffer to fill.
      std::fflush(stream);
    }
  }
  std::free(big);
}
