/*
 * Starts one Xvfb server for the whole test program, opens one connection to it and makes, resizes
 * and reads plain windows through that connection. test_x_server must succeed before any window
 * call, because the windows use the connection it leaves in `connection`. Each window call waits
 * for the matching server event, so pixels read right after it reflect the new state. The server
 * is stopped when the program exits.
 */
#include "test_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Child id of the running Xvfb, -1 when none.
pid_t xvfb_pid = -1;
Display* connection = nullptr;

void stop_xvfb() {
  // Stopping again does nothing, because the pid is reset after the child is reaped.
  if (xvfb_pid <= 0) return;
  kill(xvfb_pid, SIGTERM);
  waitpid(xvfb_pid, nullptr, 0);
  xvfb_pid = -1;
}

// Starts Xvfb on a display number it picks itself (-displayfd) and returns
// that number, or -1.
int start_xvfb() {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of Xvfb unless one is duplicated on purpose.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
    // Xvfb writes the display number it chose, then a newline, to this descriptor.
    int fd = dup(fds[1]);               // without close-on-exec, for Xvfb
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::string fd_text = std::to_string(fd);
    // -noreset: the server would otherwise reset whenever its last client
    // leaves, refusing connections meanwhile.
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // exec returns only when it fails; 127 is the shell's code for a command that cannot be run.
    _exit(127);
  }
  // Closing the parent's write end lets the read below see end of file if Xvfb exits without
  // writing.
  close(fds[1]);
  xvfb_pid = pid;
  std::atexit(stop_xvfb);
  std::string text;
  pollfd pfd{fds[0], POLLIN, 0};
  char buf[16];
  // Reads until a newline arrives, waiting at most 20 seconds for each piece.
  while (text.find('\n') == std::string::npos && poll(&pfd, 1, 20000) == 1) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(fds[0]);
  if (text.find('\n') == std::string::npos) {
    stop_xvfb();
    return -1;
  }
  // atoi stops at the newline, so "99\n" gives 99.
  return std::atoi(text.c_str());
}

// XWindowEvent blocks until an event for this window matches the mask; events of other types are
// read and dropped.
void wait_for(Display* display, Window window, int type) {
  XEvent event;
  do XWindowEvent(display, window, StructureNotifyMask, &event);
  while (event.type != type);
}

}  // namespace

bool test_x_server() {
  // The lambda runs once, on the first call; later calls return its result.
  static const bool ready = [] {
    int number = start_xvfb();
    if (number < 0) return false;
    std::string name = std::to_string(number);
    // A display number of 99 becomes ":99", which XOpenDisplay(nullptr) takes from DISPLAY.
    name.insert(name.begin(), ':');
    setenv("DISPLAY", name.c_str(), 1);
    connection = XOpenDisplay(nullptr);
    return connection != nullptr;
  }();
  return ready;
}

TestWindow test_window_open(int width, int height) {
  Display* display = connection;
  if (display == nullptr) {
    std::fprintf(stderr, "test_window_open: no X server (call test_x_server first)\n");
    std::abort();
  }
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height),
                                      0, BlackPixel(display, screen), BlackPixel(display, screen));
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  // Waiting for MapNotify means the window is on screen before the caller draws or reads pixels.
  wait_for(display, window, MapNotify);
  return TestWindow{display, window, width, height};
}

void test_window_close(TestWindow* window) {
  XDestroyWindow(window->display, window->id);
  // XSync returns only once the server has handled the destroy request.
  XSync(window->display, False);
  window->display = nullptr;
}

void test_window_resize(TestWindow* window, int width, int height) {
  XResizeWindow(window->display, window->id, unsigned(width), unsigned(height));
  XEvent event;
  do XWindowEvent(window->display, window->id, StructureNotifyMask, &event);
  while (event.type != ConfigureNotify || event.xconfigure.width != width || event.xconfigure.height != height);
  window->width = width;
  window->height = height;
}

void test_window_pixel(const TestWindow& window, int x, int y, uint8_t rgb[3]) {
  XImage* image = XGetImage(window.display, window.id, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    // A pixel that cannot be read comes back black.
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  unsigned long pixel = XGetPixel(image, 0, 0);
  // Shifts the mask right to its lowest set bit and applies it: a red mask of 0xFF0000 gives a
  // shift of 16 and a mask of 0xFF.
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      shift++;
    }
    return uint8_t((pixel >> shift) & mask);
  };
  rgb[0] = channel(image->red_mask);
  rgb[1] = channel(image->green_mask);
  rgb[2] = channel(image->blue_mask);
  XDestroyImage(image);
}
