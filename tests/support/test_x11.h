// An X server of the test program's own (Xvfb on a free display, DISPLAY set
// to it) and plain X11 windows in it, standing in for the desktop program's
// video panel, with their pixels read back from the server.
#pragma once

#include <cstdint>

struct _XDisplay;

// Starts Xvfb on first use and points DISPLAY at it; it ends with the
// program. False when no server can be had (the test then skips).
bool test_x_server();

struct TestWindow {
  _XDisplay* display;  // the test program's one connection, open until it ends
  unsigned long id;    // the window's XID, what the desktop program hands over
  int width;
  int height;
};

// A mapped top-level window with a black background.
TestWindow test_window_open(int width, int height);
// Destroys it; its id then names no window. (Ids are never handed out again
// on the program's connection, as a new connection might.)
void test_window_close(TestWindow* window);
// Resizes it and waits until the server has done so.
void test_window_resize(TestWindow* window, int width, int height);
// The pixel at (x, y) as the server holds it.
void test_window_pixel(const TestWindow& window, int x, int y, uint8_t rgb[3]);
