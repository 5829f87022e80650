#include "sans/platform/picture_display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <type_traits>

#include "sans/platform/errors.h"
#include "sans/platform/pictures.h"
#include "sans/platform/signals.h"

namespace sans::platform {

namespace {

// The SDL2 functions the window uses, looked up in the library loaded at run time: a program
// that never opens a window does not map SDL2 and the display libraries it pulls in.
struct SdlLibrary {
  void* handle = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_Quit) Quit = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_CreateWindow) CreateWindow = nullptr;
  decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
  decltype(&SDL_SetWindowSize) SetWindowSize = nullptr;
  decltype(&SDL_ShowWindow) ShowWindow = nullptr;
  decltype(&SDL_RaiseWindow) RaiseWindow = nullptr;
  decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom = nullptr;
  decltype(&SDL_UpperBlit) UpperBlit = nullptr;
  decltype(&SDL_FreeSurface) FreeSurface = nullptr;
  decltype(&SDL_PumpEvents) PumpEvents = nullptr;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;

  // Loads the library once; false when it or one of the functions is missing.
  bool load() {
    if (handle != nullptr) return true;
    void* h = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return false;
    bool complete = true;
    const auto find = [&](auto& function, const char* name) {
      void* symbol = ::dlsym(h, name);
      if (symbol == nullptr) complete = false;
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    find(InitSubSystem, "SDL_InitSubSystem");
    find(QuitSubSystem, "SDL_QuitSubSystem");
    find(Quit, "SDL_Quit");
    find(GetError, "SDL_GetError");
    find(CreateWindow, "SDL_CreateWindow");
    find(DestroyWindow, "SDL_DestroyWindow");
    find(SetWindowSize, "SDL_SetWindowSize");
    find(ShowWindow, "SDL_ShowWindow");
    find(RaiseWindow, "SDL_RaiseWindow");
    find(GetWindowSurface, "SDL_GetWindowSurface");
    find(UpdateWindowSurface, "SDL_UpdateWindowSurface");
    find(CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom");
    find(UpperBlit, "SDL_UpperBlit");
    find(FreeSurface, "SDL_FreeSurface");
    find(PumpEvents, "SDL_PumpEvents");
    find(WaitEventTimeout, "SDL_WaitEventTimeout");
    find(PollEvent, "SDL_PollEvent");
    find(GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    if (!complete) {
      ::dlclose(h);
      return false;
    }
    handle = h;
    return true;
  }
};

// The library stays loaded until the program ends (SDL keeps its own state there).
SdlLibrary& sdl() {
  static SdlLibrary library;
  return library;
}

}  // namespace

// The window on the display, with the picture it shows (scaled to the window's size).
struct PictureDisplay::Window {
  SDL_Window* window = nullptr;
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;  // of the window and of `pixels`

  ~Window() {
    if (window != nullptr) sdl().DestroyWindow(window);
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    sdl().Quit();
  }

  void redraw() {
    if (window == nullptr || pixels.empty()) return;
    SDL_Surface* target = sdl().GetWindowSurface(window);
    if (target == nullptr) return;
    SDL_Surface* source = sdl().CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32,
                                                               width * 4, SDL_PIXELFORMAT_RGB888);
    if (source != nullptr) {
      sdl().UpperBlit(source, nullptr, target, nullptr);
      sdl().FreeSurface(source);
    }
    sdl().UpdateWindowSurface(window);
  }
};

namespace {

// The size of a picture in a window on the display: the picture's own size, or scaled down
// (keeping its proportions) where the display's usable area is smaller.
void fitted_size(int width, int height, int& fitted_width, int& fitted_height) {
  fitted_width = width;
  fitted_height = height;
  SDL_Rect bounds{};
  if (sdl().GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return;
  const double scale = std::min(
      {1.0, static_cast<double>(bounds.w) / width, static_cast<double>(bounds.h) / height});
  if (scale >= 1.0) return;
  fitted_width = std::max(1, static_cast<int>(width * scale));
  fitted_height = std::max(1, static_cast<int>(height * scale));
}

// `rgb` of width x height scaled to w x h: each pixel the mean of the pixels it covers, so
// that thin black lines on white stay visible as grey.
std::vector<std::uint32_t> scaled(const std::vector<std::uint32_t>& rgb, int width, int height,
                                  int w, int h) {
  if (w == width && h == height) return rgb;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const int y0 = y * height / h, y1 = std::max(y0 + 1, (y + 1) * height / h);
    for (int x = 0; x < w; ++x) {
      const int x0 = x * width / w, x1 = std::max(x0 + 1, (x + 1) * width / w);
      std::uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint32_t p = rgb[static_cast<std::size_t>(sy) * width + sx];
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
          ++n;
        }
      }
      out[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
    }
  }
  return out;
}

}  // namespace

PictureDisplay::PictureDisplay(std::string program) : program_(std::move(program)) {}

PictureDisplay::~PictureDisplay() = default;

bool PictureDisplay::window_open() const {
  return window_ != nullptr && window_->window != nullptr;
}

std::filesystem::path PictureDisplay::show(const PcScreen& screen) {
  std::filesystem::path path;
  try {
    path = store_picture(program_, screen.png());
    report_picture(path);
  } catch (const IoError& error) {
    // A picture that cannot be written does not end the dialogue: it is said, and the work
    // goes on (no file is left).
    report_unwritten_picture(program_, error);
  }
  // The window's copy of the screen is made only when there is a window to show it.
  if (graphics_mode() == GraphicsMode::window) {
    show_pixels(screen.width(), screen.height(), screen.rgb_pixels());
  }
  return path;
}

void PictureDisplay::show_pixels(int width, int height, std::vector<std::uint32_t> rgb) {
  if (graphics_mode() != GraphicsMode::window || width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return;
  }
  if (!window_tried_) {
    window_tried_ = true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_display =
        (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
    if (!has_display || !sdl().load() || sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::cerr << "fenetre : pas d'ecran disponible, image seulement en PNG\n";
      return;
    }
    auto window = std::make_unique<Window>();
    int w = width, h = height;
    fitted_size(width, height, w, h);
    window->window = sdl().CreateWindow(program_.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, w, h, 0);
    if (window->window == nullptr) {
      std::cerr << "fenetre : " << sdl().GetError() << ", image seulement en PNG\n";
      return;
    }
    window->width = w;
    window->height = h;
    window_ = std::move(window);
  }
  if (!window_open()) return;
  int w = width, h = height;
  fitted_size(width, height, w, h);
  if (window_->width != w || window_->height != h) sdl().SetWindowSize(window_->window, w, h);
  window_->width = w;
  window_->height = h;
  window_->pixels = scaled(rgb, width, height, w, h);
  sdl().ShowWindow(window_->window);
  sdl().RaiseWindow(window_->window);
  sdl().PumpEvents();
  window_->redraw();
  std::cerr << "fenetre : " << program_ << " " << width << "x" << height;
  if (w != width || h != height) std::cerr << " (montree en " << w << "x" << h << ")";
  std::cerr << "\n";
}

namespace {

// The character of a key pressed in the window, 0 for keys without one (Shift, ...).
char key_character(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_RETURN || code == SDLK_KP_ENTER) return '\r';
  if (code == SDLK_ESCAPE) return 27;
  if (code >= 32 && code < 127) return static_cast<char>(code);
  return 0;
}

}  // namespace

char PictureDisplay::wait_key(Console& console, const std::function<char()>& terminal_key,
                              Answer answer) {
  if (!window_open()) {
    // The picture is in its file only: say what the program waits for.
    if (::isatty(STDIN_FILENO)) {
      console.flush();
      std::cerr << program_ << ": l'image est dans son fichier ; le programme attend "
                << (answer == Answer::key ? "une touche" : "RETURN") << "\n";
    }
    return terminal_key();
  }
  console.flush();
  // A key on the terminal is read in the single-key mode, held for the whole wait so that
  // nothing typed meanwhile is echoed; a line is typed as any line, and waits once complete.
  std::optional<RawKeyMode> raw;
  if (answer == Answer::key && console.is_terminal()) raw.emplace();
  for (;;) {
    const bool waiting = answer == Answer::key && console.is_terminal() ? console.key_waiting()
                                                                        : console.input_waiting();
    if (waiting) return terminal_key();
    SDL_Event event;
    if (sdl().WaitEventTimeout(&event, 30) == 0) continue;
    do {
      if (event.type == SDL_KEYDOWN) {
        const char c = key_character(event.key);
        if (c != 0) return c;
      } else if (event.type == SDL_QUIT ||
                 (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        // Closing the window answers; the next picture opens a new one.
        window_.reset();
        window_tried_ = false;
        return '\r';
      } else if (event.type == SDL_WINDOWEVENT) {
        window_->redraw();
      }
    } while (sdl().PollEvent(&event) != 0);
  }
}

}  // namespace sans::platform
