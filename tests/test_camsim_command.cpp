// The simulated camera's command service against the library's command
// channel, and velmo-cli's device commands as a user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "camsim.h"
#include "shell.h"
#include "camsim_command.h"
#include "command_channel.h"
#include "device_search.h"
#include "station_setup.h"
#include "test_support.h"
#include "zudared.h"

namespace {

using CamPtr = std::unique_ptr<Camsim, void (*)(Camsim*)>;

// Sets the address on the copy of the options and hands the camera to a smart pointer whose
// deleter is camsim_stop, so each camera is stopped when its pointer leaves scope; callers assert
// the pointer isn't null before using it.
CamPtr start_camera(const char* address, CamsimOptions options) {
  options.address = address;
  return CamPtr(camsim_start(options), camsim_stop);
}

// A light camera: a small picture at a low rate.
CamsimOptions light() {
  // Base settings that each test starts from and then overrides field by field, for example to 320
  // x 240 or to a different reboot time.
  CamsimOptions options;
  options.width = 64;
  options.height = 48;
  options.fps = 10;
  return options;
}

// Each test calls open itself, because every test uses its own loopback address; TearDown then
// closes the channel and the preview, so the next test opens a fresh channel.
class CommandService : public testing::Test {
 protected:
  void open(const char* address) {
    test_set_camera(address);
    // A failed ASSERT here returns from open alone; the calling test keeps running.
    ASSERT_EQ(RV_InitSocket(), 1);
  }
  void TearDown() override {
    RV_DeinitSocket();
    RV_StopPreview();
  }
};

// The ssid option becomes the device's name, so "before" is read back as the name until
// RV_SendSetSSID changes it.
TEST_F(CommandService, CommandsChangeTheCamerasState) {
  CamsimOptions options = light();
  options.ssid = "before";
  options.password = "oldpassword";
  CamPtr cam = start_camera("127.0.0.175", options);
  ASSERT_NE(cam, nullptr);
  open("127.0.0.175");

  EXPECT_EQ(camsim_device(cam.get()).name, "before");
  EXPECT_EQ(RV_SendSetSSID("Vantel-7"), 1);
  EXPECT_EQ(RV_SendSetPassword("new password"), 1);
  CamsimDevice device = camsim_device(cam.get());
  EXPECT_EQ(device.name, "Vantel-7");
  EXPECT_EQ(device.password, "new password");
  // The password command was sent last, so it is the last code recorded, and its sequence matches
  // the library's command_seq counter as it stands after the send.
  EXPECT_EQ(device.last_code, COMMAND_SET_PASSWORD);
  EXPECT_EQ(device.last_sequence, command_seq.load());
  EXPECT_EQ(RV_SendClearPass(), 1);
  EXPECT_EQ(camsim_device(cam.get()).password, "");

  ResolutionList* list = RV_SendGetResolution();
  ASSERT_NE(list, nullptr);
  // The reply must list the simulator's resolutions in the same order, with the same count and the
  // same width, height and rate for each entry.
  ASSERT_EQ(list->count, std::size(CAMSIM_RESOLUTIONS));
  for (size_t k = 0; k < std::size(CAMSIM_RESOLUTIONS); k++) {
    EXPECT_EQ(list->entries[k].width, CAMSIM_RESOLUTIONS[k].width);
    EXPECT_EQ(list->entries[k].height, CAMSIM_RESOLUTIONS[k].height);
    EXPECT_EQ(list->entries[k].fps, CAMSIM_RESOLUTIONS[k].fps);
  }
  // The caller owns the returned list and releases it with free.
  std::free(list);
  // Every request copy the camera got was answered.
  device = camsim_device(cam.get());
  // Four commands were sent here (name, password, clear, resolutions), so there are at least 4
  // requests; there can be more when a request is sent more than once, and each copy must have a
  // reply.
  EXPECT_GE(device.requests, 4u);
  EXPECT_EQ(device.replies, device.requests);
}

// Waits until the preview reports `width` x `height`.
bool preview_size_becomes(int width, int height) {
  // Polls until the lambda holds: the query must succeed, returning 1, and report the expected
  // width and height; the format value is read and ignored.
  return test_wait_until([&] {
    int format = 0, w = 0, h = 0;
    return RV_GetVideoParams(&format, &w, &h) == 1 && w == width && h == height;
  });
}

TEST_F(CommandService, NewSizeReachesTheVideo) {
  CamsimOptions options = light();
  options.width = 320;
  options.height = 240;
  CamPtr cam = start_camera("127.0.0.176", options);
  ASSERT_NE(cam, nullptr);
  open("127.0.0.176");
  ASSERT_EQ(RV_StartPreview(), 1);
  // The preview must show the starting size first, so the later wait can only pass because of the
  // change.
  ASSERT_TRUE(preview_size_becomes(320, 240));

  EXPECT_EQ(RV_SendSetResolution(160, 120), 1);
  EXPECT_TRUE(preview_size_becomes(160, 120));
  EXPECT_EQ(camsim_device(cam.get()).width, 160);

  // A size the camera can't make is not answered.
  EXPECT_EQ(RV_SendSetResolution(8, 8), 0);
  EXPECT_EQ(camsim_device(cam.get()).width, 160);
}

TEST_F(CommandService, RebootTakesTheCameraAwayForAWhile) {
  CamsimOptions options = light();
  // The camera stays away for 600 ms after the reboot command.
  options.reboot_ms = 600;
  CamPtr cam = start_camera("127.0.0.177", options);
  ASSERT_NE(cam, nullptr);
  open("127.0.0.177");
  ASSERT_EQ(RV_StartPreview(), 1);
  std::vector<unsigned char> buffer(RV_FRAME_BUFFER_SIZE);
  int64_t stamp = 0;
  // Waiting for one frame first shows the video is running before the camera goes away.
  ASSERT_TRUE(test_wait_until([&] { return RV_GetVideoFrame(buffer.data(), &stamp) > 0; }));

  EXPECT_EQ(RV_SendReboot(), 1);
  // Copies of the request that reach the camera while it is away are lost
  // with it: one reboot.
  ASSERT_TRUE(test_wait_until([&] {
    CamsimDevice device = camsim_device(cam.get());
    // Waits until a reboot has been counted and the camera is back up, then checks that the copies
    // of the request caused only that one reboot.
    return device.reboots >= 1 && !device.rebooting;
  }));
  EXPECT_EQ(camsim_device(cam.get()).reboots, 1u);
  // The video comes back, and so do the commands.
  while (RV_GetVideoFrame(buffer.data(), &stamp) > 0) {
  }
  EXPECT_TRUE(test_wait_until([&] { return RV_GetVideoFrame(buffer.data(), &stamp) > 0; }));
  EXPECT_EQ(RV_SendClearPass(), 1);
  // The clear-password command is answered and leaves the reboot count at 1.
  EXPECT_EQ(camsim_device(cam.get()).reboots, 1u);
}

TEST_F(CommandService, FaultOptions) {
  struct Case {
    const char* what;
    const char* address;
    void (*fault)(CamsimFaults&);
    // Expected results per case: 1 means the reboot or station call returns 1, or the resolution
    // list is not null; 0 means failure.
    int reboot, list, station;
  } cases[] = {
      {"silent", "127.0.0.178", [](CamsimFaults& f) { f.command_silent = true; }, 0, 0, 0},
      // Read by a later attempt; the acknowledgement within its 500 ms.
      {"late", "127.0.0.179", [](CamsimFaults& f) { f.command_late_ms = 250; }, 1, 1, 1},
      {"another code", "127.0.0.180", [](CamsimFaults& f) { f.command_wrong_code = true; }, 0, 0, 0},
      {"empty list", "127.0.0.181", [](CamsimFaults& f) { f.command_empty_list = true; }, 1, 0, 1},
  };
  for (const Case& c : cases) {
    CamsimOptions options = light();
    // A zero reboot time keeps the camera available, so the reboot command does not affect the
    // later commands in the same case.
    options.reboot_ms = 0;
    c.fault(options.faults);
    CamPtr cam = start_camera(c.address, options);
    ASSERT_NE(cam, nullptr) << c.what;
    open(c.address);
    EXPECT_EQ(RV_SendReboot(), c.reboot) << c.what;
    ResolutionList* list = RV_SendGetResolution();
    EXPECT_EQ(list != nullptr, c.list == 1) << c.what;
    std::free(list);
    EXPECT_EQ(send_station_params("Home", "secret12"), c.station) << c.what;
    // TearDown runs only once, after the whole loop, so each case closes its own channel here
    // before its camera is stopped at the end of the iteration.
    RV_DeinitSocket();
  }
}

// velmo-cli, as a user runs it, in Chinese: the camera viewer's own texts.

constexpr const char* CHINESE = "LANGUAGE= LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 ";

// The environment prefix clears the variables that would override LANG and selects zh_CN.UTF-8, so
// velmo-cli prints its Chinese texts.
TestRun run_cli(const std::string& args) { return test_run(CHINESE + std::string(VELMO_CLI) + " " + args); }

// All cases talk to one camera in order, so the final state shows every case: the password is
// empty because clear-password runs after set-password, and the reboot is counted once.
TEST(CliControl, DeviceCommandsShowTheDialogsTexts) {
  CamsimOptions options = light();
  options.address = "127.0.0.190";
  CamPtr cam(camsim_start(options), camsim_stop);
  ASSERT_NE(cam, nullptr);
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"set-ssid Vantel-9", 0, "设置名称成功！\n"},
      {"set-password secret123", 0, "设置密码成功！\n"},
      {"set-resolution 320x240", 0, "修改成功\n"},
      {"resolutions", 0, "支持的分辨率如下：\n0：1280 X 720\t@15\n1： 640 X 480\t@30\n"},
      {"join-wifi HomeNet homepass1", 0, "set ok\n"},
      {"clear-password", 0, "设置成功！\n"},
      {"reboot", 0, "设置成功！\n"},
  };
  for (const Case& c : cases) {
    TestRun r = run_cli(std::string(c.args) + " --camera 127.0.0.190");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    // rfind with position 0 only matches at the start, so the output must begin with the expected
    // text.
    EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << c.args << "\n" << r.out;
  }
  CamsimDevice device = camsim_device(cam.get());
  EXPECT_EQ(device.name, "Vantel-9");
  EXPECT_EQ(device.password, "");
  EXPECT_EQ(device.width, 320);
  EXPECT_EQ(device.station_name, "HomeNet");
  EXPECT_EQ(device.station_password, "homepass1");
  EXPECT_EQ(device.reboots, 1u);
}

TEST(CliControl, FailuresAndBadArguments) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      // Nothing answers at these addresses.
      {"reboot --camera 127.0.0.191", 1, "设置失败！"},
      {"resolutions --camera 127.0.0.191", 1, "获取失败，请重试！"},
      {"join-wifi Home homepass1 --camera 127.0.0.191", 1, "set fail."},
      {"search --subnet 127.0.154.0 --seconds 1", 1, "Clients List:\n"},
      {"set-ssid", 2, "usage: velmo-cli set-ssid NAME"},
      {"join-wifi Home", 2, "usage: velmo-cli join-wifi NAME PASSWORD"},
      {"set-resolution 640 --camera 127.0.0.191", 2, "WxH"},
      // Input outside the rules is refused with the rule, before anything is
      // sent, and never reported as a failed setting.
      {"set-ssid abc --camera 127.0.0.191", 2, "the network name must be 4 to 32 bytes, not 3\n"},
      {"set-ssid nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn --camera 127.0.0.191", 2,
       "the network name must be 4 to 32 bytes, not 33\n"},
      {"set-password short --camera 127.0.0.191", 2, "the password must be 8 to 32 bytes, not 5\n"},
      {"set-password pppppppppppppppppppppppppppppppppp --camera 127.0.0.191", 2,
       "the password must be 8 to 32 bytes, not 34\n"},
      {"join-wifi Home short --camera 127.0.0.191", 2,
       "the password must be empty (an open network) or 8 to 32 bytes, not 5\n"},
      {"join-wifi Home '' --camera 127.0.0.191", 1, "set fail."},
      {"join-wifi '' homepass1 --camera 127.0.0.191", 2, "the network name must be 1 to 32 bytes, not 0\n"},
      {"join-wifi nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn homepass1 --camera 127.0.0.191", 2,
       "the network name must be 1 to 32 bytes, not 33\n"},
      {"set-resolution 0x240 --camera 127.0.0.191", 2, "WxH with both from 1 to 65535"},
      {"set-resolution 70000x480 --camera 127.0.0.191", 2, "WxH with both from 1 to 65535"},
      {"set-resolution 640x480p --camera 127.0.0.191", 2, "WxH with both from 1 to 65535"},
      {"set-resolution 640x+480 --camera 127.0.0.191", 2, "WxH with both from 1 to 65535"},
      {"search --subnet 127.0.154", 2, "--subnet wants an IPv4 address"},
      {"--help", 0, "join-wifi NAME PASSWORD"},
  };
  // The byte limits come from the expected messages: "abc" is 3 bytes, below the minimum of 4, and
  // the 33-byte name is above 32; an empty join-wifi password passes the check as an open network,
  // so it is sent and fails with status 1.
  for (const Case& c : cases) {
    TestRun r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    if (c.status == 2) {
      // A refused argument must not print the 失败 text that the status-1 cases print.
      EXPECT_EQ(r.out.find("失败"), std::string::npos) << c.args << "\n" << r.out;
    }
  }
}

// Each case runs the command twice in a subshell: once with standard error discarded, to capture
// the result, and once with standard output discarded, to capture the library's lines.
TEST(CliControl, LibraryLinesGoToStandardErrorWhenAsked) {
  CamsimOptions options = light();
  options.address = "127.0.0.192";
  CamPtr cam(camsim_start(options), camsim_stop);
  ASSERT_NE(cam, nullptr);
  struct Case {
    const char* env;
    const char* option;
    bool lines;
  } cases[] = {
      {"", "", false},
      {"", "-v", true},
      {"VELMO_LOG=info", "", true},
      {"VELMO_LOG=error", "--verbose", true},
  };
  for (const Case& c : cases) {
    std::string cli = CHINESE + std::string(c.env) + " " + VELMO_CLI + " clear-password " + c.option +
                      " --camera 127.0.0.192";
    TestRun out = test_run("(" + cli + " 2>/dev/null)");
    TestRun err = test_run("(" + cli + " >/dev/null)");
    SCOPED_TRACE(cli);
    EXPECT_EQ(out.status, 0);
    // Standard output holds the result alone; the library's lines go to
    // standard error, warnings only unless asked for.
    EXPECT_EQ(out.out, "设置成功！\n");
    // "socket init success..." marks the library's informational lines. It appears only with -v,
    // --verbose or VELMO_LOG=info, and the option still turns it on when VELMO_LOG=error is set.
    EXPECT_EQ(err.out.find("socket init success...\n") != std::string::npos, c.lines) << err.out;
  }
}

// The search: test_cli.cpp, Cli.SearchListsEachCameraOnce.

}  // namespace
