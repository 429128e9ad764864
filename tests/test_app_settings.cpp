// The settings file as the program writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_settings.h"
#include "support/file_size_limit.h"
#include "temp_folder.h"

namespace {

// A settings write that the disk refuses (here the file size limit, as a
// full disk would) leaves the settings file as it was, and nothing beside it.
TEST(AppSettings, FailedWriteKeepsTheEarlierFile) {
  namespace fs = std::filesystem;
  TempFolder temp("velmo-settings");
  const fs::path home = temp.path();
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  std::string saved_config = old_config != nullptr ? old_config : "";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  app_settings_write(AppSetting::Camera, QStringLiteral("127.0.0.5"));
  app_settings_write(AppSetting::KeepAspect, true);
  const fs::path file = app_settings_path().toStdString();
  ASSERT_EQ(file.parent_path().parent_path(), home);
  const auto size = fs::file_size(file);

  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active());
    app_settings_write(AppSetting::WindowGeometry, QByteArray(20000, 'g'));
  }

  EXPECT_EQ(fs::file_size(file), size);
  AppSettings read = app_settings_load();
  EXPECT_EQ(read.camera, QStringLiteral("127.0.0.5"));
  EXPECT_TRUE(read.keep_aspect);
  EXPECT_TRUE(read.window_geometry.isEmpty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{file.filename()});

  if (old_config != nullptr) {
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
