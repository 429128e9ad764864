/*
 * Tests how media files pick their folder from HOME, XDG_PICTURES_DIR, user-dirs.dirs and an
 * override, how names stamped with one second get suffixes, that concurrent callers get distinct
 * files, and that a folder that cannot be made is reported. The fixture points HOME at a fresh
 * temporary folder, clears both XDG variables and sets TZ to UTC, so every expected name is fixed.
 * TearDown clears the override and puts each saved variable back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media_files.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The expected names below are this stamp rendered as YYYYMMDD_HHMMSS in UTC, so they hold only
// while TZ is UTC0.
constexpr time_t MARCH_4_2017_120501 = 1488629101;  // UTC

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parents are made first, so a config file or photo can be written where no folder exists yet.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A temporary home for each test, the environment the media folder depends
// on saved and restored, and local time set to UTC.
class MediaFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Absent variables are saved as nullopt, so TearDown unsets them instead of setting them to an
    // empty value.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "TZ"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_PICTURES_DIR");
    setenv("TZ", "UTC0", 1);
    // tzset makes the new TZ take effect for the local-time conversions that follow.
    tzset();
  }
  void TearDown() override {
    // Clears any override a test set, so the next test starts from the default folder.
    media_files_set_folder("");
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    tzset();
  }

  // temp is declared before root, so root is initialised from a folder that already exists.
  TempFolder temp{"velmo-media"};
  const fs::path root = temp.path();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(MediaFilesTest, DefaultFolderFollowsXdg) {
  const std::string home = root.string();
  // The cases show the rules: an absolute XDG_PICTURES_DIR beats user-dirs.dirs; a relative one is
  // ignored; $HOME is expanded; leading spaces and a trailing slash are accepted; XDG_CONFIG_HOME
  // moves the file. A relative value, a commented line, an unquoted value or $HOMEX falls back to
  // ~/Pictures.
  struct Case {
    const char* env;          // XDG_PICTURES_DIR, or null
    const char* config_home;  // XDG_CONFIG_HOME below the home folder, or null for ~/.config
    const char* user_dirs;    // user-dirs.dirs, or null when there is none
    std::string want;
  } cases[] = {
      {nullptr, nullptr, nullptr, home + "/Pictures/Vantel"},
      {"/srv/pictures", nullptr, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/srv/pictures/Vantel"},
      {"relative", nullptr, nullptr, home + "/Pictures/Vantel"},
      {nullptr, nullptr, "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       home + "/Bilder/Vantel"},
      {nullptr, nullptr, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/data/photos/\"\n",
       "/data/photos/Vantel"},
      {nullptr, "cfg", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", home + "/Fotos/Vantel"},
      {nullptr, nullptr, "XDG_PICTURES_DIR=\"photos\"\n#XDG_PICTURES_DIR=\"/x\"\n", home + "/Pictures/Vantel"},
      {nullptr, nullptr, "XDG_PICTURES_DIR=\"$HOMEX/p\"\nXDG_PICTURES_DIR=$HOME/p\n", home + "/Pictures/Vantel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Config left by the previous case is removed, so its user-dirs.dirs cannot decide this one.
    fs::remove_all(root / ".config");
    fs::remove_all(root / "cfg");
    if (c.env) {
      setenv("XDG_PICTURES_DIR", c.env, 1);
    } else {
      unsetenv("XDG_PICTURES_DIR");
    }
    fs::path config = root / ".config";
    if (c.config_home) {
      config = root / c.config_home;
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    if (c.user_dirs) write_file(config / "user-dirs.dirs", c.user_dirs);
    EXPECT_EQ(media_files_folder(), c.want);
  }

  // --media-dir replaces the default, relative to the current folder; empty
  // restores it.
  unsetenv("XDG_PICTURES_DIR");
  unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root / ".config");
  media_files_set_folder("/srv/media/");
  EXPECT_EQ(media_files_folder(), "/srv/media/");
  media_files_set_folder("media/out");
  // A relative override is resolved against the current folder when it is read.
  EXPECT_EQ(media_files_folder(), (fs::current_path() / "media/out").string());
  media_files_set_folder("");
  EXPECT_EQ(media_files_folder(), home + "/Pictures/Vantel");
}

TEST_F(MediaFilesTest, TakenNamesGetASuffix) {
  // The default folder, with its missing parents.
  const fs::path folder = root / "Pictures" / "Vantel";
  // Files made empty for the caller to fill, and files saved whole, share
  // the names.
  struct Step {
    const char* extension;
    const char* name;
    bool whole;
  } steps[] = {
      {".jpg", "20170304_120501.jpg", false},
      {".jpg", "20170304_120501_1.jpg", true},
      {".avi", "20170304_120501.avi", false},
      {".jpg", "20170304_120501_2.jpg", false},
      {".avi", "20170304_120501_1.avi", false},
      {".jpg", "20170304_120501_3.jpg", true},
  };
  // Each extension keeps its own count: .jpg reaches _3 while .avi is at _1, and empty creates and
  // whole saves share one count.
  for (const Step& s : steps) {
    std::string path;
    std::string_view text(s.name);
    if (s.whole) {
      ASSERT_EQ(media_files_save_at(MARCH_4_2017_120501, s.extension,
                                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &path),
                0);
    } else {
      // The empty file is made at once, which is what keeps its name from the next caller.
      ASSERT_TRUE(media_files_create_at(MARCH_4_2017_120501, s.extension, &path));
      EXPECT_EQ(fs::file_size(path), 0u);
      write_file(path, s.name);  // the caller fills it
    }
    EXPECT_EQ(path, (folder / s.name).string());
  }
  // Nothing was replaced, and nothing else is there.
  for (const Step& s : steps) EXPECT_EQ(read_file(folder / s.name), s.name);
  // The count matching the steps shows no temporary or extra file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), std::size(steps));

  // The next second starts without a suffix again.
  std::string path;
  ASSERT_TRUE(media_files_create_at(MARCH_4_2017_120501 + 1, ".jpg", &path));
  EXPECT_EQ(path, (folder / "20170304_120502.jpg").string());
}

TEST_F(MediaFilesTest, ConcurrentCallersGetDistinctFiles) {
  media_files_set_folder((root / "a" / "b" / "media").string());
  constexpr int THREADS = 4, EACH = 8;
  std::vector<std::vector<std::string>> paths(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++) {
    threads.emplace_back([&paths, t] {
      for (int i = 0; i < EACH; i++) {
        // Half the callers save whole files.
        std::string path;
        const uint8_t bytes[] = {uint8_t(t), uint8_t(i)};
        // Even threads create empty files and odd threads save bytes, all in the same second, so
        // every name must come from the suffix count.
        bool made = t % 2 == 0 ? media_files_create_at(MARCH_4_2017_120501, ".avi", &path)
                               : media_files_save_at(MARCH_4_2017_120501, ".avi", bytes, &path) == 0;
        // A failed call adds no path, so any failure shows as fewer than 32 distinct names.
        if (made) paths[t].push_back(path);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : paths) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), size_t(THREADS * EACH));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a" / "b" / "media"), fs::directory_iterator()),
            THREADS * EACH);
}

TEST_F(MediaFilesTest, FolderThatCannotBeMade) {
  // "plain" is a regular file, so no folder can be made below it.
  write_file(root / "plain", "a file, not a folder");
  media_files_set_folder((root / "plain" / "Vantel").string());
  std::string path;
  int error = 0;
  EXPECT_FALSE(media_files_create_at(MARCH_4_2017_120501, ".jpg", &path, &error));
  // The path it would have used is reported even though nothing was made.
  EXPECT_EQ(path, (root / "plain" / "Vantel" / "20170304_120501.jpg").string());
  EXPECT_NE(error, 0);
  std::string folder;
  int folder_error = 0;
  EXPECT_FALSE(media_files_make_folder(&folder, &folder_error));
  EXPECT_EQ(folder, (root / "plain" / "Vantel").string());
  // Making the folder alone fails with the same error number as the create.
  EXPECT_EQ(folder_error, error);
  path.clear();
  bool begun = true;
  // save_at returns that error number, and the test expects begun to be false.
  EXPECT_EQ(media_files_save_at(MARCH_4_2017_120501, ".jpg", std::vector<uint8_t>{1, 2, 3}, &path, &begun), error);
  EXPECT_EQ(path, (root / "plain" / "Vantel" / "20170304_120501.jpg").string());
  EXPECT_FALSE(begun);
}

}  // namespace
