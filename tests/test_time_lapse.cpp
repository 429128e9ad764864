// Time-lapse: which pictures the clock keeps (the first, then one per due
// time on a grid that neither drifts nor bursts after a silence), and the
// recording they make: 15 pictures a second as ffprobe reads it, and after a
// kill a file the repair finishes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "avi_repair.h"
#include "temp_folder.h"
#include "test_pictures.h"
#include "test_support.h"
#include "time_lapse.h"

namespace {

// Each case feeds arrival times in ms to a fresh clock and collects the times it keeps. In "late
// pictures keep the grid", keeping 100 makes 1100 due, so 1140 is kept. The next due time is still
// 2100, not 2140, so 2150 and 3099 are refused and 3100 is kept. After the silence, 5300 is kept,
// but 5900 is refused because the grid continues at 6000.
TEST(TimeLapseClock, KeepsOnePictureADueTime) {
  struct Case {
    const char* name;
    uint32_t every_ms, count;
    std::vector<uint64_t> arrivals;
    std::vector<uint64_t> kept;
  };
  const Case cases[] = {
      {"steady camera, count reached", 1000, 3, {0, 66, 500, 999, 1000, 1066, 1999, 2010, 3000, 4000}, {0, 1000, 2010}},
      {"late pictures keep the grid", 1000, 0, {100, 1140, 2100, 2150, 3099, 3100}, {100, 1140, 2100, 3100}},
      {"silence: the next picture, then the grid on",
       1000, 0, {0, 5300, 5900, 6000, 6500, 7000}, {0, 5300, 6000, 7000}},
      {"every picture when they come slower", 100, 0, {0, 250, 500, 750}, {0, 250, 500, 750}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLapseClock clock(c.every_ms, c.count);
    std::vector<uint64_t> kept;
    for (uint64_t t : c.arrivals) {
      if (clock.offer(t)) kept.push_back(t);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(clock.kept(), c.kept.size());
    // A count of 0 sets no limit, so finished() stays false however many pictures are kept.
    EXPECT_EQ(clock.finished(), c.count != 0 && kept.size() == c.count);
  }
  // Before any picture is kept, nothing is waited for. After keeping 1000 with a 5000 ms step, the
  // next picture is due at 6000, so at 2000 the wait is 4000. At 7000 it is overdue and the result
  // is 0, not negative.
  TimeLapseClock clock(5000, 0);
  EXPECT_EQ(clock.ms_until_due(42), 0u);
  clock.offer(1000);
  EXPECT_EQ(clock.ms_until_due(2000), 4000u);
  EXPECT_EQ(clock.ms_until_due(7000), 0u);
}

class TimeLapseFile : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 6; i++) {
      pictures_.push_back(jpeg_encode(picture_scene(160, 120, uint32_t(i)), 160, 120, Sampling::s422, 75));
    }
  }

  // -count_frames decodes the whole stream, so nb_read_frames is the number of pictures actually
  // readable. The result is one CSV line: codec, width, height, frame rate, frame count.
  std::string probe(const std::string& path) const {
    return test_run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + path + "'").out;
  }

  TempFolder temp_{"velmo_lapse"};
  const std::string dir_ = temp_.path().string();
  std::vector<std::vector<uint8_t>> pictures_;
};

TEST_F(TimeLapseFile, PlaysAtFifteenPicturesASecond) {
  std::string path = dir_ + "/lapse.avi";
  TimeLapseRecording recording;
  ASSERT_EQ(recording.open(path, 160, 120), 0);
  // A second open while one is in progress is refused with EBUSY.
  EXPECT_EQ(recording.open(path, 160, 120), EBUSY);
  for (const auto& jpeg : pictures_) ASSERT_EQ(recording.add(jpeg), 0);
  EXPECT_EQ(recording.pictures(), 6u);
  EXPECT_EQ(recording.finish(), 0);
  // Once finished, the recording refuses further pictures with EBADF.
  EXPECT_EQ(recording.add(pictures_[0]), EBADF);
  EXPECT_EQ(probe(path), "mjpeg,160,120,15/1,6\n");
}

TEST_F(TimeLapseFile, AKilledRecordingIsRepaired) {
  std::string path = dir_ + "/killed.avi";
  // The child writes four pictures and is killed with SIGKILL, so neither finish() nor any
  // destructor runs and the file is left unfinished.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TimeLapseRecording recording;
    // _exit leaves the child without running the test framework's exit handlers; exit code 1 marks
    // a failure before the kill.
    if (recording.open(path, 160, 120) != 0) _exit(1);
    for (int i = 0; i < 4; i++) {
      if (recording.add(pictures_[size_t(i)]) != 0) _exit(1);
    }
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child that exited with 1 because open or add failed is told apart from one that reached the
  // kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  AviRepairResult result = avi_repair_file(path.c_str());
  EXPECT_EQ(result.status, AviRepairStatus::repaired);
  // All four pictures written before the kill are recovered.
  EXPECT_EQ(result.pictures, 4u);
  EXPECT_EQ(probe(path), "mjpeg,160,120,15/1,4\n");
}

}  // namespace
