// velmo: the desktop viewer of the Vantel camera.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_args.h"
#include "log.h"
#include "velmo_app.h"

namespace {

// The live picture is drawn into the panel's X11 window: on a Wayland
// session Qt runs on XWayland, unless the user chose a platform.
void prefer_x11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && platform[0] != '\0') return;
  if (std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("DISPLAY") != nullptr) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // --help and --version need no display.
  std::vector<std::string> raw(argv + 1, argv + argc);
  switch (app_text_request(raw)) {
    case APP_TEXT_HELP:
      app_print_help(stdout);
      return 0;
    case APP_TEXT_VERSION:
      printf("velmo %s\n", app_version_text().c_str());
      return 0;
    case APP_TEXT_NONE:
      break;
  }

  // Our own options are checked before Qt starts, so that a mistake is
  // reported as such even where no display can be opened.
  AppOptions checked;
  if (!app_parse_options(raw, &checked, true)) return 2;
  if (checked.verbose) log_set_level(LogLevel::debug);

  prefer_x11();
  CvelmoApp app(argc, argv);  // takes Qt's own options out of argv
  AppOptions options;
  if (!app_parse_options(std::vector<std::string>(argv + 1, argv + argc), &options)) return 2;
  return app.init_instance(options);
}
