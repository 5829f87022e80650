#include "sans/platform/picture_display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "sans/platform/errors.h"
#include "sans/platform/pictures.h"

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

// The window on the display, with the picture it shows.
struct PictureDisplay::Window {
  SDL_Window* window = nullptr;
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;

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
  if (graphics_mode() != GraphicsMode::window) return path;
  if (!window_tried_) {
    window_tried_ = true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_display =
        (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
    if (!has_display || !sdl().load() || sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::cerr << "fenetre : pas d'ecran disponible, image seulement en PNG\n";
      return path;
    }
    auto window = std::make_unique<Window>();
    window->window =
        sdl().CreateWindow(program_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                           screen.width(), screen.height(), 0);
    if (window->window == nullptr) {
      std::cerr << "fenetre : " << sdl().GetError() << ", image seulement en PNG\n";
      return path;
    }
    window_ = std::move(window);
  }
  if (!window_open()) return path;
  if (window_->width != screen.width() || window_->height != screen.height()) {
    sdl().SetWindowSize(window_->window, screen.width(), screen.height());
  }
  window_->width = screen.width();
  window_->height = screen.height();
  window_->pixels = screen.rgb_pixels();
  sdl().ShowWindow(window_->window);
  sdl().RaiseWindow(window_->window);
  sdl().PumpEvents();
  window_->redraw();
  std::cerr << "fenetre : " << program_ << " " << screen.width() << "x" << screen.height() << "\n";
  return path;
}

namespace {

// Whether a line (or the end) waits on standard input when it is not a terminal: in the
// stdio buffer that std::cin reads through, or on the descriptor.
bool piped_input_waiting() {
#if defined(__GLIBC__)
  if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
#endif
  if (std::cin.rdbuf()->in_avail() > 0) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The character of a key pressed in the window, 0 for keys without one (Shift, ...).
char key_character(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_RETURN || code == SDLK_KP_ENTER) return '\r';
  if (code == SDLK_ESCAPE) return 27;
  if (code >= 32 && code < 127) return static_cast<char>(code);
  return 0;
}

}  // namespace

char PictureDisplay::wait_key(Console& console, const std::function<char()>& terminal_key) {
  if (!window_open()) return terminal_key();
  console.flush();
  for (;;) {
    const bool waiting = console.is_terminal() ? console.key_waiting() : piped_input_waiting();
    if (waiting) return terminal_key();
    SDL_Event event;
    if (sdl().WaitEventTimeout(&event, 30) == 0) continue;
    do {
      if (event.type == SDL_KEYDOWN) {
        const char c = key_character(event.key);
        if (c != 0) return c;
      } else if (event.type == SDL_WINDOWEVENT) {
        window_->redraw();
      } else if (event.type == SDL_QUIT) {
        // The window was closed: the terminal answers from now on.
        window_.reset();
        return terminal_key();
      }
    } while (sdl().PollEvent(&event) != 0);
  }
}

}  // namespace sans::platform
