// --demo: a simulated camera inside the program, on a loopback address, for
// trying velmo without a camera.
#pragma once

struct Camsim;

// Starts the simulated camera on `address` (a 127.x.x.x address): a moving
// 640 x 480 test pattern at 30 frames a second over both transports. Null,
// the reason printed, when it cannot start (say the ports are taken).
Camsim* app_demo_start(const char* address);

void app_demo_stop(Camsim* camera);
