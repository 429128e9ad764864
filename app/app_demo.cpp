/*
 * Starts the --demo camera at a fixed 640 x 480 and 30 frames a second, and logs when it cannot
 * start.
 */
#include "app_demo.h"

#include <cstdio>

#include "camsim.h"
#include "log.h"

Camsim* app_demo_start(const char* address) {
  CamsimOptions options;
  options.address = address;
  options.fps = 30;
  options.width = 640;
  options.height = 480;
  Camsim* camera = camsim_start(options);
  // The null is handed back for the caller to act on.
  if (camera == nullptr) LOG_ERROR("velmo: the demo camera cannot start on %s\n", address);
  return camera;
}

void app_demo_stop(Camsim* camera) { camsim_stop(camera); }
