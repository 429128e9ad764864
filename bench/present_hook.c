// A preloaded library (LD_PRELOAD) that notes when a program presents a
// picture, and which: each call of SDL_RenderPresent (velmo, ffplay),
// glXSwapBuffers or eglSwapBuffers (mpv's GPU output) and XShmPutImage or
// XPutImage (mpv's X11 output) is passed on, and a line "MICROSECONDS NUMBER"
// is written to the file PRESENT_HOOK_LOG names: the steady clock
// (CLOCK_MONOTONIC) after the call, and the number the picture about to be
// shown carries, read just before the call (-1 where it cannot be read).
// bench_peers.sh's streams carry it in five bands along the picture's left
// edge, each 1/40 of its width, dark or light for a bit of the number, the
// lowest bit first; they are read half-way down, at the middle of each band.
// Without PRESENT_HOOK_LOG nothing is written.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

// The functions taken over, as their libraries declare them (pointers to
// their own types as void*).
void SDL_RenderPresent(void* renderer);
void glXSwapBuffers(void* display, unsigned long drawable);
unsigned int eglSwapBuffers(void* display, void* surface);
int XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dst_x, int dst_y,
                 unsigned int width, unsigned int height, int send_event);
int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned int width, unsigned int height);

static int log_fd = -1;
static pthread_once_t log_once = PTHREAD_ONCE_INIT;
// Presents within a present (Mesa's software GL puts its image with
// XPutImage) count once.
static __thread int depth;

static void open_log(void) {
  const char* path = getenv("PRESENT_HOOK_LOG");
  if (path != NULL && path[0] != '\0') log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void note_present(int number) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (log_fd < 0) return;
  char line[48];
  int length = snprintf(line, sizeof line, "%lld %d\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, number);
  if (length > 0 && write(log_fd, line, (size_t)length) < 0) {
    // Nothing to do: a lost line is one present fewer.
  }
}

// Whether this present is noted (a log is open and it is no nested present).
static int noting(void) {
  pthread_once(&log_once, open_log);
  return log_fd >= 0 && depth == 0;
}

static void* find(const char* name) { return dlsym(RTLD_DEFAULT, name); }

enum { BANDS = 5 };

// Where band `bit` is read in a picture `width` wide.
static int band_x(int bit, int width) { return (2 * bit + 1) * width / 80; }

// The number of five red levels, light (above 128) for a set bit.
static int number_of(const int red[BANDS]) {
  int number = 0;
  for (int bit = 0; bit < BANDS; bit++) {
    if (red[bit] < 0) return -1;
    if (red[bit] > 128) number |= 1 << bit;
  }
  return number;
}

// The picture's number, read from SDL's renderer.
static int sdl_number(void* renderer) {
  typedef struct {
    int x, y, w, h;
  } Rect;
  int (*output_size)(void*, int*, int*) = (int (*)(void*, int*, int*))find("SDL_GetRendererOutputSize");
  int (*read_pixels)(void*, const Rect*, uint32_t, void*, int) =
      (int (*)(void*, const Rect*, uint32_t, void*, int))find("SDL_RenderReadPixels");
  int w = 0, h = 0;
  const uint32_t ARGB8888 = 0x16362004;  // SDL_PIXELFORMAT_ARGB8888
  if (output_size == NULL || read_pixels == NULL || output_size(renderer, &w, &h) != 0 || w < 80 || h < 1) return -1;
  int red[BANDS];
  for (int bit = 0; bit < BANDS; bit++) {
    Rect at = {band_x(bit, w), h / 2, 1, 1};
    uint32_t pixel = 0;
    red[bit] = read_pixels(renderer, &at, ARGB8888, &pixel, 4) == 0 ? (int)(pixel >> 16 & 0xFF) : -1;
  }
  return number_of(red);
}

// The same from the current GL context's framebuffer.
static int gl_number(void) {
  void (*get_integers)(unsigned int, int*) = (void (*)(unsigned int, int*))find("glGetIntegerv");
  void (*read_pixels)(int, int, int, int, unsigned int, unsigned int, void*) =
      (void (*)(int, int, int, int, unsigned int, unsigned int, void*))find("glReadPixels");
  if (get_integers == NULL || read_pixels == NULL) return -1;
  int viewport[4] = {0, 0, 0, 0};
  get_integers(0x0BA2, viewport);  // GL_VIEWPORT
  if (viewport[2] < 80 || viewport[3] < 1) return -1;
  int red[BANDS];
  for (int bit = 0; bit < BANDS; bit++) {
    uint8_t rgba[4] = {0, 0, 0, 0};
    read_pixels(viewport[0] + band_x(bit, viewport[2]), viewport[1] + viewport[3] / 2, 1, 1, 0x1908, 0x1401,
                rgba);  // GL_RGBA, GL_UNSIGNED_BYTE
    red[bit] = rgba[0];
  }
  return number_of(red);
}

static int image_number(XImage* image, int x, int y, unsigned int width, unsigned int height) {
  if (image == NULL || width < 80 || height < 1) return -1;
  int red[BANDS];
  for (int bit = 0; bit < BANDS; bit++) {
    red[bit] = (int)(XGetPixel(image, x + band_x(bit, (int)width), y + (int)(height / 2)) >> 16 & 0xFF);
  }
  return number_of(red);
}

// The real function of `name`, looked up once.
#define REAL(type, name, args)    \
  static type(*real) args = NULL; \
  if (real == NULL) real = (type(*) args)dlsym(RTLD_NEXT, name)

void SDL_RenderPresent(void* renderer) {
  REAL(void, "SDL_RenderPresent", (void*));
  int note = noting(), number = note ? sdl_number(renderer) : -1;
  depth++;
  if (real != NULL) real(renderer);
  depth--;
  if (note) note_present(number);
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  REAL(void, "glXSwapBuffers", (void*, unsigned long));
  int note = noting(), number = note ? gl_number() : -1;
  depth++;
  if (real != NULL) real(display, drawable);
  depth--;
  if (note) note_present(number);
}

unsigned int eglSwapBuffers(void* display, void* surface) {
  REAL(unsigned int, "eglSwapBuffers", (void*, void*));
  int note = noting(), number = note ? gl_number() : -1;
  depth++;
  unsigned int ok = real != NULL ? real(display, surface) : 0;
  depth--;
  if (note) note_present(number);
  return ok;
}

int XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dst_x, int dst_y,
                 unsigned int width, unsigned int height, int send_event) {
  REAL(int, "XShmPutImage",
       (Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, int));
  int note = noting(), number = note ? image_number(image, src_x, src_y, width, height) : -1;
  depth++;
  int ok = real != NULL ? real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event) : 0;
  depth--;
  if (note) note_present(number);
  return ok;
}

int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned int width, unsigned int height) {
  REAL(int, "XPutImage", (Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int));
  int note = noting(), number = note ? image_number(image, src_x, src_y, width, height) : -1;
  depth++;
  int ok = real != NULL ? real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height) : 0;
  depth--;
  if (note) note_present(number);
  return ok;
}
