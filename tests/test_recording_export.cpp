// Exporting a recording for sharing: ffprobe and a full decode by ffmpeg
// check the file made (codec, pictures, their rate and duration), the
// recording stays as it was, and a cancel or a failure leaves no file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "recording_export.h"
#include "temp_folder.h"
#include "test_pictures.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder; record() fills it with AVI recordings and files() lists
// it, so a test can check that an export adds exactly the files it expects.
class RecordingExport : public testing::Test {
 protected:
  // An AVI recording of `count` JPEG pictures as the recorder writes it, the
  // picture moving from one to the next.
  std::string record(const std::string& name, int width, int height, Sampling sampling, int count) {
    std::string path = dir_ + "/" + name;
    AviFile* file = AVI_create_file(path.c_str());
    EXPECT_NE(file, nullptr);
    // If the create fails, the EXPECT_NE above has already failed the test, and the path is
    // returned without anything written.
    if (file == nullptr) return path;
    // The recording is declared at 15 pictures a second, so 30 pictures give the 15/1 rate and the
    // 2.0 second duration that the export test probes for.
    AVI_define_video(file, width, height, 15, "MJPG");
    for (int i = 0; i < count; i++) {
      // The index seeds picture_scene, so each picture differs from the one before it.
      std::vector<uint8_t> jpeg = jpeg_encode(picture_scene(width, height, uint32_t(i)), width, height, sampling, 80);
      EXPECT_EQ(AVI_put_video_frame(file, jpeg.data(), jpeg.size()), 0);
    }
    EXPECT_EQ(AVI_end_file(file), 0);
    return path;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare whole listings.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_{"velmo_export"};
  // Members start in declaration order, so temp_ already exists when dir_ reads its path. Swapping
  // the two lines would read temp_ before it is constructed.
  const std::string dir_ = temp_.path().string();
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's "codec,WxH-ish fields,frames,rate,duration" of the first video stream.
std::string probe(const std::string& path) {
  // -count_frames makes ffprobe decode the stream to fill nb_read_frames. default=nw=1 prints
  // plain key=value lines, which the tests search with find().
  return test_run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,pix_fmt,avg_frame_rate,nb_read_frames:format=duration "
                  "-of default=nw=1 '" + path + "'").out;
}

struct Case {
  const char* name;
  int width, height;
  Sampling sampling;
  ExportContainer container;
  const char* size_seen;  // the exported size: odd sizes lose their last row or column
};

TEST_F(RecordingExport, MakesH264AtFifteenPicturesASecondThatDecodesWhole) {
  // The 321x241 case must come out as 320x240. All three cases, whatever their sampling or
  // container, must come out as yuvj420p H.264.
  const Case cases[] = {
      {"camera 4:2:2", 640, 480, Sampling::s422, ExportContainer::mp4, "width=640\nheight=480"},
      {"4:2:0, odd size", 321, 241, Sampling::s420, ExportContainer::mp4, "width=320\nheight=240"},
      {"4:4:4 into Matroska", 320, 240, Sampling::s444, ExportContainer::mkv, "width=320\nheight=240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The container's extension and the width go into the AVI name, so each case has its own
    // recording and its export needs no suffix.
    std::string avi = record(std::string("rec_") + export_container_extension(c.container) + std::to_string(c.width) +
                                 ".avi",
                             c.width, c.height, c.sampling, 30);
    std::string before = read_all(avi);
    // last_done starts at 0, so the first report must be 1 and each later one must be one more.
    // total_seen stays -1 if the callback never runs.
    int64_t last_done = 0, total_seen = -1;
    ExportResult result = export_recording(avi, c.container, [&](int64_t done, int64_t total) {
      EXPECT_EQ(done, last_done + 1);
      last_done = done;
      total_seen = total;
      return true;
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pictures, 30);
    EXPECT_EQ(last_done, 30);
    EXPECT_EQ(total_seen, 30);
    // The export sits beside the recording: the last four characters, ".avi", are replaced by "."
    // and the container's extension.
    EXPECT_EQ(result.path, avi.substr(0, avi.size() - 4) + "." + export_container_extension(c.container));
    EXPECT_EQ(read_all(avi), before) << "the recording is only read";

    std::string seen = probe(result.path);
    EXPECT_NE(seen.find("codec_name=h264"), std::string::npos) << seen;
    EXPECT_NE(seen.find(c.size_seen), std::string::npos) << seen;
    EXPECT_NE(seen.find("pix_fmt=yuvj420p"), std::string::npos) << seen;
    EXPECT_NE(seen.find("avg_frame_rate=15/1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("nb_read_frames=30"), std::string::npos) << seen;
    // 30 pictures at 15 a second last 2.0 seconds; matching only that prefix lets ffprobe print
    // more decimals.
    EXPECT_NE(seen.find("duration=2.0"), std::string::npos) << seen;
    // Every picture decodes, without an error.
    TestRun decode = test_run("ffmpeg -v error -nostdin -i '" + result.path + "' -f null - 2>&1");
    // Standard error is sent into the captured output, so status 0 with empty output means ffmpeg
    // decoded the file without a complaint.
    EXPECT_EQ(decode.status, 0) << decode.out;
    EXPECT_EQ(decode.out, "");
  }
}

TEST_F(RecordingExport, TakenNamesGetASuffixAndNoTemporaryFileStays) {
  std::string avi = record("rec.avi", 160, 120, Sampling::s422, 3);
  { std::ofstream(dir_ + "/rec.mp4") << "someone else's"; }
  ExportResult first = export_recording(avi, ExportContainer::mp4);
  ExportResult second = export_recording(avi, ExportContainer::mp4);
  ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
  // rec.mp4 is already taken, so the first export gets rec_1.mp4, and the second finds rec_1 taken
  // too and gets rec_2.mp4.
  EXPECT_EQ(first.path, dir_ + "/rec_1.mp4");
  EXPECT_EQ(second.path, dir_ + "/rec_2.mp4");
  EXPECT_EQ(read_all(dir_ + "/rec.mp4"), "someone else's");
  // The exact listing shows that no temporary or partial file is left beside the results.
  EXPECT_EQ(files(), (std::vector<std::string>{"rec.avi", "rec.mp4", "rec_1.mp4", "rec_2.mp4"}));
}

TEST_F(RecordingExport, CancelAndFailuresLeaveNoFile) {
  std::string avi = record("rec.avi", 160, 120, Sampling::s422, 10);
  // The callback returns false at done 4, which cancels the export; that picture still counts, so
  // pictures is 4.
  ExportResult cancelled = export_recording(avi, ExportContainer::mp4, [](int64_t done, int64_t) { return done < 4; });
  EXPECT_FALSE(cancelled.ok);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.pictures, 4);
  EXPECT_EQ(cancelled.error, "");

  { std::ofstream(dir_ + "/not_a_recording.avi") << "RIFF but nothing after it"; }
  // A file that starts like a RIFF file but holds nothing more must fail, and its error must name
  // the file.
  ExportResult broken = export_recording(dir_ + "/not_a_recording.avi", ExportContainer::mp4);
  EXPECT_FALSE(broken.ok);
  EXPECT_FALSE(broken.cancelled);
  EXPECT_NE(broken.error.find("not_a_recording.avi"), std::string::npos) << broken.error;

  ExportResult missing = export_recording(dir_ + "/gone.avi", ExportContainer::mkv);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;

  EXPECT_EQ(files(), (std::vector<std::string>{"not_a_recording.avi", "rec.avi"}));
}

// velmo-cli export: the path (or JSON) on standard output, the progress and
// the failures on standard error, and the usual exit codes.
TEST_F(RecordingExport, FromTheCommandLine) {
  std::string avi = record("rec.avi", 160, 120, Sampling::s422, 15);
  std::string cli = std::string(VELMO_CLI) + " export ";
  // Standard error goes to /dev/null, so out holds only standard output. The JSON keys come out in
  // alphabetical order.
  TestRun json = test_run("(" + cli + "'" + avi + "' --to mkv --json 2>/dev/null)");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"format\":\"mkv\",\"height\":120,\"path\":\"" + dir_ +
                          "/rec.mkv\",\"pictures\":15,\"width\":160}\n");
  // Without --to the export is an MP4. rec.mkv from the run before does not take this name, so no
  // suffix is added.
  TestRun plain = test_run("(" + cli + "'" + avi + "' 2>/dev/null)");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, dir_ + "/rec.mp4\n");
  // 2>&1 before >/dev/null sends standard error to the captured pipe and standard output away, so
  // out holds only the progress.
  TestRun progress = test_run("(" + cli + "'" + avi + "' 2>&1 >/dev/null)");
  EXPECT_NE(progress.out.find("15 of 15 pictures (100 %)"), std::string::npos) << progress.out;

  struct Refusal {
    std::string arguments;
    int status;
    const char* says;
  };
  // Bad arguments exit with 2 and a runtime failure exits with 1; either way standard output must
  // stay empty.
  const Refusal refusals[] = {
      {"'" + avi + "' --to avi", 2, "--to wants mp4 or mkv"},
      {"", 2, "usage"},
      {"'" + dir_ + "/gone.avi'", 1, "No such file"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments);
    TestRun run = test_run("(" + cli + r.arguments + " 2>&1 >/dev/null)");
    EXPECT_EQ(run.status, r.status);
    EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
    EXPECT_EQ(test_run("(" + cli + r.arguments + " 2>/dev/null)").out, "") << "nothing on standard output";
  }
}

TEST(ExportContainerName, ParsesEitherCase) {
  ExportContainer c = ExportContainer::mp4;
  // Parsing ignores case. The value left in c after a failed parse is not checked.
  EXPECT_TRUE(export_container_parse("MKV", &c));
  EXPECT_EQ(c, ExportContainer::mkv);
  EXPECT_TRUE(export_container_parse("mp4", &c));
  EXPECT_EQ(c, ExportContainer::mp4);
  EXPECT_FALSE(export_container_parse("avi", &c));
  EXPECT_FALSE(export_container_parse("", &c));
}

}  // namespace
