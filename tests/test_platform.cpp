// The programs' shared helpers: the option reader and the stop signals.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "jpeg_encoder.h"
#include "options.h"
#include "stop_signals.h"
#include "test_support.h"

namespace {

enum { NAME, FLAG, VERBOSE };
constexpr OptionSpec TABLE[] = {
    {"--name", nullptr, true, NAME}, {"--flag", nullptr, false, FLAG}, {"--verbose", "-v", false, VERBOSE}};

// Each item as "kind:id:word:value".
std::vector<std::string> read_all(const std::vector<std::string>& args, bool dashes_end_options) {
  static const char* const KINDS[] = {"option", "argument", "unknown", "missing", "end"};
  std::vector<std::string> items;
  OptionReader reader(args, TABLE, dashes_end_options);
  for (OptionItem item = reader.next(); item.kind != OptionKind::end; item = reader.next()) {
    items.push_back(std::string(KINDS[int(item.kind)]) + ":" + std::to_string(item.id) + ":" + *item.word + ":" +
                    (item.value != nullptr ? *item.value : "-"));
  }
  return items;
}

TEST(OptionReader, ShapesOfWords) {
  const struct {
    std::vector<std::string> args;
    bool dashes_end_options;
    std::vector<std::string> items;
  } cases[] = {
      {{}, false, {}},
      // A value is the next word, whatever it looks like.
      {{"--name", "--flag", "-v"}, false, {"option:0:--name:--flag", "option:2:-v:-"}},
      {{"--verbose", "x", "-", "--name"}, false,
       {"option:2:--verbose:-", "argument:0:x:-", "argument:0:-:-", "missing:0:--name:-"}},
      // No "--opt=value" form, no bundled short options.
      {{"--name=a", "-vv", "--"}, false, {"unknown:0:--name=a:-", "unknown:0:-vv:-", "unknown:0:--:-"}},
      {{"--flag", "--", "--flag", "--", "-v"}, true,
       {"option:1:--flag:-", "argument:0:--flag:-", "argument:0:--:-", "argument:0:-v:-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(read_all(c.args, c.dashes_end_options), c.items);
  }
}

void ignore(int) {}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A signal is a request that stays: every waiter sees it, the watcher calls
// back once, and the signals' earlier handling comes back afterwards.
TEST(StopSignals, SignalIsAStandingRequest) {
  struct sigaction before = {};
  before.sa_handler = ignore;
  sigemptyset(&before.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &before, nullptr), 0);
  {
    StopSignals stop({SIGINT, SIGTERM}, StopSignals::second_ignored);
    ASSERT_TRUE(stop.ok());
    StopSignals another({SIGHUP}, StopSignals::second_ignored);
    EXPECT_FALSE(another.ok());  // one at a time
    EXPECT_FALSE(stop.wait(0));
    EXPECT_EQ(stop.caught(), 0);
    std::atomic<int> calls{0};
    ASSERT_TRUE(stop.watch([&] { calls++; }));
    raise(SIGTERM);
    EXPECT_TRUE(stop.wait(-1));
    EXPECT_TRUE(stop.wait(0));
    EXPECT_TRUE(readable(stop.fd()));
    EXPECT_EQ(stop.caught(), SIGTERM);
    EXPECT_TRUE(test_wait_until([&] { return calls.load() == 1; }));
    raise(SIGTERM);  // ignored, as asked
    stop.unwatch();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(stop.caught(), SIGTERM);
  }
  struct sigaction after = {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, &ignore);
}

// With second_ends the signal that came goes back to its default effect;
// the others stay caught.
TEST(StopSignals, SecondSignalEnds) {
  StopSignals stop({SIGINT, SIGTERM}, StopSignals::second_ends);
  ASSERT_TRUE(stop.ok());
  raise(SIGINT);
  EXPECT_TRUE(stop.wait(-1));
  struct sigaction now = {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_NE(now.sa_handler, SIG_DFL);
}

// A failure inside libjpeg is a result with libjpeg's reason, not the end of
// the process.
TEST(JpegEncoder, FailureIsAResult) {
  std::vector<uint8_t> pixels(16 * 16 * 3, 128);
  std::vector<uint8_t> out{1, 2, 3};
  std::string error;
  JpegEncodeOptions options;
  EXPECT_FALSE(jpeg_encode({pixels.data(), 0, 16, 0}, options, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(error.empty());
  options.factors = {5, 5, 1, 1};  // sampling factors libjpeg refuses
  EXPECT_FALSE(jpeg_encode({pixels.data(), 16, 16, 48}, options, &out, &error));
  ASSERT_TRUE(jpeg_encode({pixels.data(), 16, 16, 48}, JpegEncodeOptions{}, &out, &error));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(jpeg_read_size(out, &width, &height));
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 16u);
  EXPECT_FALSE(jpeg_read_size(std::span<const uint8_t>(out).first(4), &width, &height));
}

}  // namespace
