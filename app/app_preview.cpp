/*
 * Each preview call goes to one function-local static LiveView, made on first use.
 */
#include "app_preview.h"

#include "live_view.h"
#include "log.h"

LiveView& app_live_view() {
  static LiveView view;
  return view;
}

bool app_preview_start(const char* address, uint64_t native_window) {
  return app_live_view().start(address, native_window);
}

void app_preview_stop() { app_live_view().stop(); }

bool app_preview_running() { return app_live_view().running(); }

void app_preview_request_photo() {
  app_live_view().photo().request();
  LOG_INFO(" F: velmoDlg,\tL: %d: Your pressed the take photo button. \n", 734);
}
