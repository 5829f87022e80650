// Looks at a window on the X display for the window test of grafel:
//   window_probe wait NAME SECONDS   waits until a mapped window NAME exists, prints WxH
//   window_probe compare NAME PNG    compares what the window shows with a PNG, pixel by pixel
//   window_probe key NAME            presses and releases the space bar in the window
//   window_probe close NAME          asks the window to close, as a window manager does
// Exit status 0 on success, 1 otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "png_pixels.h"

namespace {

Window find_window(Display* display, Window parent, const std::string& name) {
  char* title = nullptr;
  if (XFetchName(display, parent, &title) != 0 && title != nullptr) {
    const bool match = name == title;
    XFree(title);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, parent, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return parent;
    }
  }
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = find_window(display, children[i], name);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

int compare(Display* display, Window window, const char* png) {
  const sans::test_support::PngPixels picture = sans::test_support::read_png_pixels(png);
  if (!picture.ok) {
    std::fprintf(stderr, "cannot read %s\n", png);
    return 1;
  }
  const int width = picture.width;
  const int height = picture.height;
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  if (attributes.width != width || attributes.height != height) {
    std::fprintf(stderr, "window %dx%d, picture %dx%d\n", attributes.width, attributes.height,
                 width, height);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "cannot read the window\n");
    return 1;
  }
  long differences = 0, lit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t want = picture.at(x, y);
      const std::uint32_t got = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      if (want != got) ++differences;
      if (got != 0) ++lit;
    }
  }
  XDestroyImage(image);
  std::printf("%ld pixels differ, %ld lit\n", differences, lit);
  return differences == 0 && lit > 0 ? 0 : 1;
}

int press_space(Display* display, Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(display, XK_space);
  event.xkey.state = 0;
  event.xkey.time = CurrentTime;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  event.type = KeyPress;
  XSendEvent(display, window, True, KeyPressMask, &event);
  event.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, &event);
  XFlush(display);
  return 0;
}

// The message a window manager sends when the operator closes a window.
int close_window(Display* display, Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe wait|compare|key|close NAME [SECONDS|PNG]\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const std::string command = argv[1];
  const std::string name = argv[2];
  int status = 1;
  if (command == "wait") {
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    for (int tries = 0; tries < seconds * 10; ++tries) {
      const Window window = find_window(display, DefaultRootWindow(display), name);
      if (window != 0) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        std::printf("%dx%d\n", attributes.width, attributes.height);
        status = 0;
        break;
      }
      usleep(100000);
    }
  } else {
    const Window window = find_window(display, DefaultRootWindow(display), name);
    if (window == 0) {
      std::fprintf(stderr, "no window %s\n", name.c_str());
    } else if (command == "compare" && argc > 3) {
      status = compare(display, window, argv[3]);
    } else if (command == "key") {
      status = press_space(display, window);
    } else if (command == "close") {
      status = close_window(display, window);
    }
  }
  XCloseDisplay(display);
  return status;
}
