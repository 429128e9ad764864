// A preloaded library (LD_PRELOAD) that notes when a program presents a
// picture: each call of SDL_RenderPresent (velmo, ffplay), glXSwapBuffers or
// eglSwapBuffers (mpv's GPU output) and XShmPutImage or XPutImage (mpv's X11
// output) is passed on, and then the steady clock's microseconds
// (CLOCK_MONOTONIC) are written as one line to the file PRESENT_HOOK_LOG
// names. Without PRESENT_HOOK_LOG nothing is written.
#define _GNU_SOURCE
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
int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x,
                 int dst_y, unsigned int width, unsigned int height, int send_event);
int XPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned int width, unsigned int height);

static int log_fd = -1;
// Presents within a present (Mesa's software GL puts its image with
// XPutImage) count once.
static __thread int depth;
static pthread_once_t log_once = PTHREAD_ONCE_INIT;

static void open_log(void) {
  const char* path = getenv("PRESENT_HOOK_LOG");
  if (path != NULL && path[0] != '\0') log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void note_present(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  pthread_once(&log_once, open_log);
  if (log_fd < 0) return;
  char line[32];
  int length = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
  if (length > 0 && write(log_fd, line, (size_t)length) < 0) {
    // Nothing to do: a lost line is one present fewer.
  }
}

// The real function of `name`, looked up once.
#define REAL(type, name, args)                                \
  static type(*real) args = NULL;                             \
  if (real == NULL) real = (type(*) args)dlsym(RTLD_NEXT, name)

void SDL_RenderPresent(void* renderer) {
  REAL(void, "SDL_RenderPresent", (void*));
  depth++;
  if (real != NULL) real(renderer);
  if (--depth == 0) note_present();
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  REAL(void, "glXSwapBuffers", (void*, unsigned long));
  depth++;
  if (real != NULL) real(display, drawable);
  if (--depth == 0) note_present();
}

unsigned int eglSwapBuffers(void* display, void* surface) {
  REAL(unsigned int, "eglSwapBuffers", (void*, void*));
  depth++;
  unsigned int ok = real != NULL ? real(display, surface) : 0;
  if (--depth == 0) note_present();
  return ok;
}

int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x,
                 int dst_y, unsigned int width, unsigned int height, int send_event) {
  REAL(int, "XShmPutImage", (void*, unsigned long, void*, void*, int, int, int, int, unsigned int, unsigned int, int));
  depth++;
  int ok = real != NULL ? real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event) : 0;
  if (--depth == 0) note_present();
  return ok;
}

int XPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned int width, unsigned int height) {
  REAL(int, "XPutImage", (void*, unsigned long, void*, void*, int, int, int, int, unsigned int, unsigned int));
  depth++;
  int ok = real != NULL ? real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height) : 0;
  if (--depth == 0) note_present();
  return ok;
}
