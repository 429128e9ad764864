/*
 * Turns tick counts into elapsed seconds and formats them as clock text.
 */
#include "rec_display.h"

#include <cstdio>

uint32_t rec_elapsed_seconds(uint32_t start_tick, uint32_t now_tick) { return (now_tick - start_tick) / 1000; }

std::string rec_time_text(uint32_t seconds) {
  unsigned hours = seconds / 3600;
  unsigned minutes = seconds % 3600 / 60;
  unsigned secs = seconds % 60;
  char text[32];
  // Hours appear only from 3600 s on: 3725 s gives 01:02:05, while 125 s gives 02:05.
  if (hours > 0) {
    snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, secs);
  } else {
    snprintf(text, sizeof text, "%02u:%02u", minutes, secs);
  }
  return text;
}

std::string rec_text(uint32_t seconds) { return "REC: " + rec_time_text(seconds); }
