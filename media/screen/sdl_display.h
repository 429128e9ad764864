// sdl_display: draws pictures into a native X11 window (the desktop program's
// video panel) through SDL2. One SDL window is bound to the native window; a
// renderer and one streaming texture draw into it, each picture stretched over
// the whole window (its aspect ratio is not kept).
//
// States: none (no record), bound (the SDL window, no renderer) and complete
// (renderer and texture too). Everything here is called on one thread, the
// one that owns SDL (video_screen.h): SDL pumps its events only there, and an
// OpenGL renderer released on another thread leaks its context. The bound SDL
// window stays until the display is released, so that a later set-up only
// makes a renderer and a texture.
//
// IYUV pictures carry full-range (JPEG) YUV, as Motion JPEG decodes to; SDL
// converts them with SDL_YUV_CONVERSION_JPEG, or, where SDL draws in
// software, yuv_to_argb converts them the same way into an ARGB texture.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct DisplayRect {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

struct SdlDisplay {
  SDL_Window* window;      // made from `native_window`; lives as long as the record
  SDL_Renderer* renderer;  // null while bound
  SDL_Texture* texture;    // null whenever `renderer` is null
  DisplayRect rect;        // the last texture's size
  uint32_t texture_format;  // the last texture's SDL pixel format, as pictures come
  // The texture is ARGB and IYUV pictures are converted for it (where SDL
  // draws in software).
  bool converts;
  uint64_t native_window;   // the X11 window the record is bound to
};

// The display, or null (state none).
extern SdlDisplay* sdl_display;

// For measurements (bench/): pictures presented since the process began, and
// the steady clock's time of the last present in microseconds, stored just
// before the count grows (release), so that a reader that sees the count
// (acquire) sees that present's time or a later one. Nothing here reads them.
extern std::atomic<uint64_t> sdl_display_presented;
extern std::atomic<int64_t> sdl_display_last_present_us;

// Makes the display complete: binds `native_window` (an X11 window id; SDL is
// started first when needed), then makes a renderer and a streaming texture of
// `width` x `height` in `format` (an SDL_PIXELFORMAT_ value). Does nothing when
// the display is complete already, whatever the arguments. A display bound to
// another window is bound to `native_window` instead. Failures print
// "SDL_Init fail.\n", "SDL_CreateWindowFrom fail.\n" (also for id 0 or a
// window that does not exist) or "SDL_CreateTexture fail.\n" and leave state
// none; the next call starts over.
void sdl_display_init(uint64_t native_window, int32_t width, int32_t height, uint32_t format);

// Complete -> bound: prints "sdl_display_deinit.\n" and releases the texture
// and the renderer. Does nothing in the other states.
void sdl_display_deinit();

// For a thread that drew, as it ends: sdl_display_deinit, which releases the
// renderer and texture it made, and SDL's data for this thread (SDL keeps some
// for every thread that calls it and frees it only for threads of its own).
void sdl_display_thread_exit();

bool sdl_display_complete();
// The current texture's width; 0 while not complete.
int32_t sdl_display_texture_width();

// Draws `picture` into `native_window`: makes the display complete and its
// texture fit the picture first (sdl_display_fit), then uploads the planes
// as they lie and presents, stretched over the window or, when the aspect is
// kept, centred with black bars. True when it was presented.
// A redraw of a picture already shown (`counted` false) does not count as a
// present in sdl_display_presented.
bool sdl_display_show(uint64_t native_window, const Picture& picture, bool counted = true);

// The window's drawable size in device pixels (0 x 0 while not complete).
void sdl_display_output_size(int32_t* width, int32_t* height);

// Keep the picture's aspect (true) or stretch it (false, the default); read
// at every present.
void sdl_display_set_keep_aspect(bool keep);

// Draws `width` x `height` ARGB pixels (straight alpha, 4 bytes a pixel in
// the machine's order of a 32-bit 0xAARRGGBB, rows without padding) over
// every picture from now on, from the window's top-left corner (an image of
// the window's size covers it); null removes it. The pixels are copied.
void sdl_display_set_overlay(const uint8_t* argb, int32_t width, int32_t height);

// Any state -> none: the texture, the renderer, the bound window and SDL.
void sdl_display_release();

// sdl_display_init, after sdl_display_deinit when the complete display's
// texture differs from `width` x `height` in `format`: afterwards the texture,
// if any, fits the picture about to be drawn.
void sdl_display_fit(uint64_t native_window, int32_t width, int32_t height, uint32_t format);
