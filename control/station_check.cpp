/*
 * Checks the name and password lengths in a fixed order. The name comes first, so an empty name is
 * reported ahead of a bad password. An empty password passes as an open network.
 */
#include "station_check.h"

#include <cstring>

StationCheck station_params_check(const char* name, const char* password) {
  size_t name_length = name != nullptr ? std::strlen(name) : 0;
  size_t password_length = password != nullptr ? std::strlen(password) : 0;
  if (name_length == 0) return StationCheck::name_empty;
  if (name_length > STATION_TEXT_MAX) return StationCheck::name_too_long;
  if (password_length > STATION_TEXT_MAX) return StationCheck::password_too_long;
  if (password_length > 0 && password_length < STATION_PASSWORD_MIN) return StationCheck::password_too_short;
  return StationCheck::ok;
}
