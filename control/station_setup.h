// The station set-up: hands a camera the name and password of a Wi-Fi network
// to join as a station, in one datagram to its port 50000, and reports
// whether the camera acknowledged them within 500 ms. Runs on the caller's
// thread and opens its own socket for each call.
#pragma once

// What the user is shown for the two results.
inline constexpr const char* STATION_TEXT_OK = "set ok";
inline constexpr const char* STATION_TEXT_FAIL = "set fail.";

// Sends `name` and `password` (each at most 32 bytes; null counts as empty) to
// the camera at `address` (null or empty: the default address). Returns
// 1 when the camera acknowledged; 0 when it did not, when no socket could be
// made, and at once, with nothing sent, for a text longer than 32 bytes.
int send_station_params(const char* address, const char* name, const char* password);
