#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "raw_converter.h"
#include "file_size_limit.h"
#include "media_files.h"
#include "photo.h"
#include "temp_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Photos go to a media folder below a fresh temporary folder; its parents do
// not exist yet.
class PhotoTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = root / "Pictures" / "Vantel";
    media_files_set_folder(folder.string());
  }
  void TearDown() override {
    media_files_set_folder("");
  }

  // Saves `bytes` and returns the log; `saved` receives the result.
  std::string save(const std::vector<uint8_t>& bytes, bool* saved) {
    return test_capture_stdout([&] { *saved = save_photo(bytes); });
  }

  TempFolder temp{"velmo-photo"};
  const fs::path root = temp.path();
  fs::path folder;
};

// A photo is the received picture byte for byte, and a second photo, even in
// the same second, is a new file beside the first.
TEST_F(PhotoTest, SavesTheBytesUnchanged) {
  std::vector<uint8_t> frames[2];
  for (int i = 0; i < 2; i++) {
    for (int b = 0; b < 70000; b++) frames[i].push_back(uint8_t(b * (i + 3) + (b >> 8)));
    frames[i][0] = 0xFF;
    frames[i][1] = 0xD8;
  }
  const std::regex name(R"(\d{8}_\d{6}(_[1-9]\d*)?\.jpg)");
  for (int i = 0; i < 2; i++) {
    bool saved = false;
    std::string log = save(frames[i], &saved);
    EXPECT_TRUE(saved);
    std::vector<fs::path> files = files_in(folder);
    ASSERT_EQ(files.size(), size_t(i + 1));
    fs::path newest;
    for (const fs::path& f : files) {
      if (log.find(f.string()) != std::string::npos) newest = f;
    }
    ASSERT_FALSE(newest.empty()) << log;
    EXPECT_EQ(log, " F: velmoDlg,\tL: 498: file name :" + newest.string() + " \n");
    EXPECT_TRUE(std::regex_match(newest.filename().string(), name)) << newest;
    EXPECT_EQ(read_file(newest), frames[i]);
  }
  // The first photo is still whole.
  int matches = 0;
  for (const fs::path& f : files_in(folder)) matches += read_file(f) == frames[0];
  EXPECT_EQ(matches, 1);
}

TEST_F(PhotoTest, FolderThatCannotBeMadeIsReported) {
  std::ofstream(root / "plain") << "a file, not a folder";
  media_files_set_folder((root / "plain" / "Vantel").string());
  bool saved = true;
  std::string log = save({0xFF, 0xD8, 0xFF, 0xD9}, &saved);
  EXPECT_FALSE(saved);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m,
                               std::regex(" F: velmoDlg,\tL: 498: file name :(.*) \n"
                                          " F: velmoDlg,\tL: 503: Open file (.*) error. \n")))
      << log;
  EXPECT_EQ(m[1], m[2]);
  EXPECT_EQ(fs::path(m[1].str()).parent_path(), root / "plain" / "Vantel");
}

// A photo cut short by the disk (here by the file size limit, as a full disk
// would) is reported with its reason and leaves no file at all, neither a
// partial photo nor the temporary file it was written into.
TEST_F(PhotoTest, PhotoThatCannotBeWrittenLeavesNoFile) {
  fs::create_directories(folder);
  bool saved = true;
  std::string path;
  int error = 0;
  std::string log = test_capture_stdout([&] {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active());
    saved = save_photo(std::vector<uint8_t>(70000, 0x5A), &path, &error);
  });
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(files_in(folder), std::vector<fs::path>{});
  EXPECT_EQ(fs::path(path).parent_path(), folder);
  EXPECT_EQ(log, " F: velmoDlg,\tL: 498: file name :" + path + " \n F: velmoDlg,\tL: 507: Write file " + path +
                     " error: " + std::strerror(EFBIG) + " \n");
}

// A photo from the raw path, read back by ffmpeg, shows the picture the right
// way up: red top half, blue bottom half.
TEST_F(PhotoTest, RawPathPhotoIsUpright) {
  std::vector<uint8_t> raw(RAW_SIZE);
  for (size_t i = 0; i < raw.size(); i += 4) {
    bool top = i < raw.size() / 2;
    const uint8_t yuyv[2][4] = {{41, 240, 41, 110}, {81, 90, 81, 240}};  // blue, red
    std::copy(yuyv[top], yuyv[top] + 4, &raw[i]);
  }
  RawConverter* conv = raw_converter_create();
  ASSERT_EQ(raw_converter_to_rgb(conv, raw), RAW_HEIGHT);
  std::vector<uint8_t> jpeg(RAW_JPEG_BLOCK);
  int32_t size = raw_converter_to_jpeg(raw_converter_rgb(conv), jpeg);
  raw_converter_destroy(conv);
  ASSERT_GT(size, 0);
  jpeg.resize(size_t(size));
  bool saved = false;
  save(jpeg, &saved);
  ASSERT_TRUE(saved);
  std::vector<fs::path> files = files_in(folder);
  ASSERT_EQ(files.size(), 1u);

  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  std::string command = "ffmpeg -nostdin -v error -i '" + files[0].string() + "' -f rawvideo -pix_fmt rgb24 -";
  TestRun decoded = test_run(command);
  EXPECT_EQ(decoded.status, 0);
  std::vector<uint8_t> rgb(decoded.out.begin(), decoded.out.end());
  ASSERT_EQ(rgb.size(), RAW_RGB_SIZE);
  for (int y : {0, 60, 179, 239}) {
    for (int x : {0, 160, 319}) {
      const uint8_t* p = &rgb[size_t(y) * RAW_RGB_LINESIZE + size_t(x) * 3];
      bool top = y < RAW_HEIGHT / 2;
      SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
      EXPECT_NEAR(p[0], top ? 255 : 0, 24);
      EXPECT_NEAR(p[1], 0, 24);
      EXPECT_NEAR(p[2], top ? 0 : 255, 24);
    }
  }
}

}  // namespace
