// Faults the camera can inject, drawn from a seeded generator so that a run
// can be repeated: packet order, chances, and garbage datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using CamsimRng = std::mt19937;

// True with a chance of `pct` percent.
bool camsim_chance(CamsimRng& rng, double pct);

// A number from `low` to `high`, both included.
uint32_t camsim_random(CamsimRng& rng, uint32_t low, uint32_t high);

// The order in which packets 1 to `count` of a frame go out: with a chance of
// `shuffle_pct` all shuffled, otherwise in order with each packet swapping
// places with the next one at a chance of `reorder_pct`.
void camsim_faults_order(CamsimRng& rng, uint32_t count, double reorder_pct, double shuffle_pct,
                         std::vector<uint16_t>* order);

inline constexpr size_t CAMSIM_GARBAGE_MAX = 1590;

// Writes a garbage datagram into `out` (CAMSIM_GARBAGE_MAX bytes) and returns
// its length. Every one is something a receiver must drop without reading or
// writing outside its buffers, as one of:
//   random bytes whose message type is not 3;
//   a video datagram cut off inside its 51-byte header;
//   a video datagram with packet index 0, or above 1,024;
//   a video datagram whose payload length runs past its end;
//   a video datagram of another frame number with frame size 0 or larger
//   than a receiver's assembly area, and a nonsense packet count.
// Those naming the frame use `frame_number`, the frame being sent.
size_t camsim_faults_garbage(CamsimRng& rng, uint32_t frame_number, uint8_t* out);
