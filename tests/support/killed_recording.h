// A recording cut short by SIGKILL at a random moment, as a crash or a kill
// leaves it: for the repair's test and its benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Records `frames` (in turn, 640 x 480 at 15 a second, one per 66 ms of the
// recorder's clock) into `path` in a child process that takes one frame per
// go-ahead and reports how many pictures its file then holds. After a random
// number of frames (1 to frames_max - 1) and a last go-ahead, the child is
// killed a random fraction of a frame's time later. Returns the pictures the
// child reported before it died, or -1 when it could not be run.
int32_t record_and_kill(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int frames_max,
                        std::mt19937& random);
