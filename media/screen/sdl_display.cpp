#include "sdl_display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include "log.h"
#include "yuv_to_argb.h"

SdlDisplay* sdl_display = nullptr;
std::atomic<uint64_t> sdl_display_presented{0};
std::atomic<int64_t> sdl_display_last_present_us{0};

namespace {

std::atomic<bool> keep_aspect{false};

// Converts IYUV pictures for an ARGB texture where SDL draws in software.
YuvToArgb argb_converter;

// The overlay drawn over the picture (link health): ARGB pixels and their
// texture on the current renderer. Used on the display's thread only.
struct Overlay {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  bool changed = false;
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
};
Overlay overlay;

void overlay_release_texture() {
  if (overlay.texture != nullptr) SDL_DestroyTexture(overlay.texture);
  overlay.texture = nullptr;
  overlay.changed = !overlay.pixels.empty();
}

// Draws the overlay, when there is one, from the window's top-left corner.
void overlay_draw(SDL_Renderer* renderer) {
  if (overlay.pixels.empty()) return;
  if (overlay.texture == nullptr || overlay.texture_width != overlay.width || overlay.texture_height != overlay.height) {
    if (overlay.texture != nullptr) SDL_DestroyTexture(overlay.texture);
    overlay.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, overlay.width,
                                        overlay.height);
    if (overlay.texture == nullptr) return;
    SDL_SetTextureBlendMode(overlay.texture, SDL_BLENDMODE_BLEND);
    overlay.texture_width = overlay.width;
    overlay.texture_height = overlay.height;
    overlay.changed = true;
  }
  if (overlay.changed) {
    SDL_UpdateTexture(overlay.texture, nullptr, overlay.pixels.data(), overlay.width * 4);
    overlay.changed = false;
  }
  SDL_Rect to{0, 0, overlay.width, overlay.height};
  SDL_RenderCopy(renderer, overlay.texture, nullptr, &to);
}

// True when `native_window` names an existing window that can be drawn into.
// Asked on a connection of our own: there a wrong id is an error reply, while
// inside SDL it would reach Xlib's error handler, which ends the process.
bool x11_window_usable(uint64_t native_window) {
  if (native_window == 0 || native_window > UINT32_MAX) return false;
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  bool usable = false;
  if (xcb_connection_has_error(conn) == 0) {
    auto cookie = xcb_get_window_attributes(conn, static_cast<xcb_window_t>(native_window));
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(conn, cookie, &error);
    usable = reply != nullptr && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    std::free(reply);
    std::free(error);
  }
  xcb_disconnect(conn);
  return usable;
}

// SDL never learns by itself that a foreign window changed its size: ask for
// the window's structure events on SDL's own connection, so that polling SDL's
// events lets the renderer follow the window. (Resizing through SDL would move
// the owner's window instead.)
void follow_window_size(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return;
  XSelectInput(display, info.info.x11.window, attributes.your_event_mask | StructureNotifyMask);
  XFlush(display);
}

// Binds `native_window`: the SDL window, or null (printed).
SDL_Window* bind_window(uint64_t native_window) {
  SDL_Window* window = nullptr;
  if (x11_window_usable(native_window)) {
    window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(native_window)));
  }
  if (window == nullptr) {
    LOG_ERROR("SDL_CreateWindowFrom fail.\n");
    return nullptr;
  }
  follow_window_size(window);
  return window;
}

// Starts SDL and binds `native_window`: the new record (state bound), or null
// (printed, SDL shut down again).
SdlDisplay* display_create(uint64_t native_window) {
  // Nothing to bind: spare the start of SDL's video, which opens a connection
  // to the X server, for every picture of a preview without a panel.
  if (native_window == 0) {
    LOG_ERROR("SDL_CreateWindowFrom fail.\n");
    return nullptr;
  }
  // The program handles its own signals; SDL would otherwise take SIGINT and
  // SIGTERM. The screen saver is the desktop's business.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
    LOG_ERROR("SDL_Init fail.\n");
    return nullptr;
  }
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_JPEG);
  SDL_Window* window = bind_window(native_window);
  auto* display = window != nullptr ? static_cast<SdlDisplay*>(std::calloc(1, sizeof(SdlDisplay))) : nullptr;
  if (display == nullptr) {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  display->window = window;
  display->native_window = native_window;
  return display;
}

// The renderer that is cheapest where the program runs, decided with the
// first renderer and kept: OpenGL on a real GPU; where OpenGL is itself a
// software rasteriser (llvmpipe, softpipe: no GPU, as under Xvfb), SDL's own
// software renderer drawing straight into the window's X framebuffer, which
// does the same work without the detour through GL.
enum class RendererChoice { unknown, accelerated, software };
RendererChoice renderer_choice = RendererChoice::unknown;

// True when the machine has a device a GPU driver draws with: a DRM node
// (/dev/dri) or NVIDIA's own. Without one every OpenGL is a software
// rasteriser, and the choice is made without loading a GL driver at all.
bool have_gpu_device() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
}

// True when `renderer` draws through an OpenGL that rasterises in software.
bool gl_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
  if (name == nullptr) return false;
  return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
         std::strstr(name, "swrast") != nullptr;
}

SDL_Renderer* software_renderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_choice = RendererChoice::software;
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

SDL_Renderer* make_renderer(SDL_Window* window) {
  if (renderer_choice == RendererChoice::software) return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  // A renderer the user named (SDL_RENDER_DRIVER) is SDL's to pick.
  const bool user_choice = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (renderer_choice == RendererChoice::unknown && !user_choice && !have_gpu_device()) {
    LOG_INFO("display: no GPU here; drawing with SDL's software renderer.\n");
    return software_renderer(window);
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr || renderer_choice != RendererChoice::unknown) return renderer;
  if (user_choice || !gl_in_software(renderer)) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    const bool software = info.name != nullptr && std::strcmp(info.name, "software") == 0;
    renderer_choice = software ? RendererChoice::software : RendererChoice::accelerated;
    LOG_INFO("display: drawing with SDL's %s renderer.\n", info.name != nullptr ? info.name : "?");
    return renderer;
  }
  SDL_DestroyRenderer(renderer);
  LOG_INFO("display: OpenGL rasterises in software here; drawing with SDL's software renderer.\n");
  return software_renderer(window);
}

}  // namespace

// Any state -> none.
void sdl_display_release() {
  SdlDisplay* display = sdl_display;
  if (display == nullptr) return;
  if (display->texture != nullptr) SDL_DestroyTexture(display->texture);
  if (display->renderer != nullptr) SDL_DestroyRenderer(display->renderer);
  SDL_DestroyWindow(display->window);
  SDL_Quit();
  std::free(display);
  sdl_display = nullptr;
}

void sdl_display_init(uint64_t native_window, int32_t width, int32_t height, uint32_t format) {
  if (sdl_display != nullptr && sdl_display->renderer != nullptr) return;
  if (sdl_display != nullptr && sdl_display->native_window != native_window) {
    // The owner's panel got a window of its own: bind that one instead.
    SDL_DestroyWindow(sdl_display->window);
    sdl_display->window = bind_window(native_window);
    sdl_display->native_window = native_window;
    if (sdl_display->window == nullptr) {
      SDL_Quit();
      std::free(sdl_display);
      sdl_display = nullptr;
      return;
    }
  }
  if (sdl_display == nullptr) {
    sdl_display = display_create(native_window);
    if (sdl_display == nullptr) return;
  }
  SdlDisplay* display = sdl_display;
  display->renderer = make_renderer(display->window);
  // SDL's software renderer keeps an IYUV texture as a copy of the planes
  // that it converts on every upload; converting them ourselves straight into
  // an ARGB texture, its own format, does the same in a fraction of the time.
  display->converts = format == SDL_PIXELFORMAT_IYUV && renderer_choice == RendererChoice::software &&
                      YuvToArgb::takes(width, height);
  uint32_t texture_format = display->converts ? uint32_t(SDL_PIXELFORMAT_ARGB8888) : format;
  if (display->renderer != nullptr) {
    display->texture =
        SDL_CreateTexture(display->renderer, texture_format, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  if (display->texture == nullptr) {
    LOG_ERROR("SDL_CreateTexture fail.\n");
    sdl_display_release();
    return;
  }
  display->rect = DisplayRect{0, 0, width, height};
  display->texture_format = format;
}

void sdl_display_deinit() {
  SdlDisplay* display = sdl_display;
  if (display == nullptr || display->renderer == nullptr) return;
  LOG_INFO("sdl_display_deinit.\n");
  overlay_release_texture();
  SDL_DestroyTexture(display->texture);
  display->texture = nullptr;
  SDL_DestroyRenderer(display->renderer);
  display->renderer = nullptr;
}

namespace {

// Lets SDL see the window's events (its size above all).
void pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
  }
}

// Copies the texture over the whole window, or centred at its own aspect
// with black around it, and presents. A picture over the whole window covers
// every pixel (its texture has no alpha), so the window is cleared only for
// the bars: in software, clearing costs a third of drawing.
void copy_and_present(SdlDisplay* display, bool counted = true) {
  if (keep_aspect.load(std::memory_order_relaxed)) {
    SDL_RenderClear(display->renderer);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(display->renderer, &out_w, &out_h);
    int64_t pic_w = display->rect.w, pic_h = display->rect.h;
    SDL_Rect to{0, 0, out_w, out_h};
    if (pic_w > 0 && pic_h > 0 && out_w > 0 && out_h > 0) {
      if (int64_t(out_w) * pic_h > int64_t(out_h) * pic_w) {
        to.w = int(pic_w * out_h / pic_h);
        to.x = (out_w - to.w) / 2;
      } else {
        to.h = int(pic_h * out_w / pic_w);
        to.y = (out_h - to.h) / 2;
      }
    }
    SDL_RenderCopy(display->renderer, display->texture, nullptr, &to);
  } else {
    SDL_RenderCopy(display->renderer, display->texture, nullptr, nullptr);
  }
  overlay_draw(display->renderer);
  SDL_RenderPresent(display->renderer);
  if (!counted) return;
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  sdl_display_last_present_us.store(std::chrono::duration_cast<std::chrono::microseconds>(now).count(),
                                    std::memory_order_relaxed);
  sdl_display_presented.fetch_add(1, std::memory_order_release);
}

}  // namespace

void sdl_display_output_size(int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  if (sdl_display_complete()) SDL_GetRendererOutputSize(sdl_display->renderer, &w, &h);
  *width = w;
  *height = h;
}

void sdl_display_set_keep_aspect(bool keep) { keep_aspect.store(keep, std::memory_order_relaxed); }

void sdl_display_set_overlay(const uint8_t* argb, int32_t width, int32_t height) {
  if (argb == nullptr || width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    overlay.pixels.clear();
    overlay.width = overlay.height = 0;
    return;
  }
  overlay.pixels.assign(argb, argb + size_t(width) * size_t(height) * 4);
  overlay.width = width;
  overlay.height = height;
  overlay.changed = true;
}

bool sdl_display_show(uint64_t native_window, const Picture& picture, bool counted) {
  uint32_t format = picture.kind == PICTURE_RGB24 ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_IYUV;
  if (picture.kind == 0 || picture.plane[0] == nullptr) return false;
  sdl_display_fit(native_window, picture.width, picture.height, format);
  SdlDisplay* display = sdl_display;
  if (display == nullptr || display->renderer == nullptr) return false;
  pump_events();
  if (picture.kind == PICTURE_RGB24) {
    SDL_UpdateTexture(display->texture, nullptr, picture.plane[0], picture.pitch[0]);
  } else if (display->converts) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(display->texture, nullptr, &pixels, &pitch) != 0) return false;
    bool converted = argb_converter.convert(picture, static_cast<uint8_t*>(pixels), pitch);
    SDL_UnlockTexture(display->texture);
    if (!converted) return false;
  } else {
    SDL_UpdateYUVTexture(display->texture, nullptr, picture.plane[0], picture.pitch[0], picture.plane[1],
                         picture.pitch[1], picture.plane[2], picture.pitch[2]);
  }
  copy_and_present(display, counted);
  return true;
}

void sdl_display_thread_exit() {
  sdl_display_deinit();
  SDL_TLSCleanup();
}

bool sdl_display_complete() { return sdl_display != nullptr && sdl_display->renderer != nullptr; }

int32_t sdl_display_texture_width() { return sdl_display_complete() ? sdl_display->rect.w : 0; }

void sdl_display_fit(uint64_t native_window, int32_t width, int32_t height, uint32_t format) {
  const SdlDisplay* display = sdl_display;
  if (sdl_display_complete() &&
      (display->rect.w != width || display->rect.h != height || display->texture_format != format)) {
    sdl_display_deinit();
  }
  sdl_display_init(native_window, width, height, format);
}
