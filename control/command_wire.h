// The bytes of the camera's command protocol on UDP port 50000: "SETCMD"
// requests, "RETCMD" replies matched by their command code, and the list of
// supported resolutions a code-9 reply carries. Pure functions over buffers;
// multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zudared.h"

inline constexpr uint16_t COMMAND_PORT = 50000;

inline constexpr uint16_t COMMAND_SET_SSID = 1;
inline constexpr uint16_t COMMAND_SET_PASSWORD = 2;
inline constexpr uint16_t COMMAND_CLEAR_PASS = 3;
inline constexpr uint16_t COMMAND_REBOOT = 4;
inline constexpr uint16_t COMMAND_SET_RESOLUTION = 8;
inline constexpr uint16_t COMMAND_GET_RESOLUTION = 9;

// Request: "SETCMD", sequence (4), code (2), payload length n (2), payload.
inline constexpr size_t COMMAND_HEADER_SIZE = 14;
inline constexpr size_t COMMAND_PAYLOAD_MAX = 32;
inline constexpr size_t COMMAND_REQUEST_MAX = COMMAND_HEADER_SIZE + COMMAND_PAYLOAD_MAX;

// Reply: "RETCMD", 4 bytes not examined, code (2) at 10, 1 byte not examined,
// payload length (2) at 13, payload from 15. At most this much is read.
inline constexpr size_t COMMAND_REPLY_SIZE = 1024;
inline constexpr size_t COMMAND_REPLY_CODE_AT = 10;
inline constexpr size_t COMMAND_REPLY_LENGTH_AT = 13;
inline constexpr size_t COMMAND_REPLY_PAYLOAD_AT = 15;

// The resolution list payload is copied into a work area of this size.
inline constexpr size_t COMMAND_LIST_AREA = 256;
inline constexpr size_t COMMAND_LIST_ENTRY_SIZE = 5;
inline constexpr int COMMAND_LIST_MAX = 16;

// The frame rate every resolution request asks for.
inline constexpr uint8_t COMMAND_RESOLUTION_FPS = 30;
inline constexpr size_t COMMAND_RESOLUTION_PAYLOAD = 5;

// Writes the request into `out` (COMMAND_REQUEST_MAX bytes, zero-filled
// first) and returns its length, 14 + n; 0 when `n` exceeds
// COMMAND_PAYLOAD_MAX (nothing written then).
size_t command_build_request(uint8_t* out, uint32_t sequence, uint16_t code, const uint8_t* payload, size_t n);

// The 5-byte payload of a resolution request: the low 16 bits of width and
// height, then 30.
void command_resolution_payload(int32_t width, int32_t height, uint8_t out[COMMAND_RESOLUTION_PAYLOAD]);

// Whether `length` bytes of `reply` are an answer to command `code`: they
// start with "RETCMD" and hold `code` at bytes 10-11.
bool command_reply_matches(const uint8_t* reply, size_t length, uint16_t code);

// Reads the resolution list of a code-9 reply of `length` bytes into `out`
// and returns its count, 0 when the list is empty (then `out` is all zero).
// The payload is cut to the bytes that arrived and to the work area; a list
// announcing more than 16 entries keeps the first 16. Entries the payload
// announces but does not carry read as zero.
int command_parse_resolutions(const uint8_t* reply, size_t length, ResolutionList* out);
