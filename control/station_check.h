// The rules a Wi-Fi network's name and password must meet before the station
// set-up sends them: the camera joins nothing with an empty name, and a WPA
// network has no password of 1 to 7 bytes (empty is an open network). Both
// fields hold 32 bytes at most. velmo-cli's join-wifi and the window's "Join
// network" check with this one function, before anything is sent.
#pragma once

#include <cstddef>

enum class StationCheck : unsigned char {
  ok,
  name_empty,
  name_too_long,
  password_too_short,  // 1 to 7 bytes
  password_too_long,
};

inline constexpr size_t STATION_TEXT_MAX = 32;
inline constexpr size_t STATION_PASSWORD_MIN = 8;

// Lengths in bytes; null counts as empty.
StationCheck station_params_check(const char* name, const char* password);
