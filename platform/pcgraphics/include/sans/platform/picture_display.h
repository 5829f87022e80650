// Showing a finished PcScreen the way SANS_GRAPHICS asks: as a PNG file
// (<program>-<n>.png in SANS_PICTURES, reported on standard error), and with
// SANS_GRAPHICS=window also in a window where a display exists. The window stays open and is
// redrawn at every picture; while a picture waits for its key, a key pressed in the window or
// on the terminal (a line from a pipe) answers.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "sans/platform/console.h"
#include "sans/platform/pc_graphics.h"

namespace sans::platform {

class PictureDisplay {
 public:
  explicit PictureDisplay(std::string program);
  ~PictureDisplay();
  PictureDisplay(const PictureDisplay&) = delete;
  PictureDisplay& operator=(const PictureDisplay&) = delete;

  // Writes the picture as a new PNG and, in window mode, shows it. Returns the PNG's path,
  // empty when the picture could not be written (reported on standard error: the dialogue
  // goes on).
  std::filesystem::path show(const PcScreen& screen);

  // Waits for a key: in the window when one is open, or through `terminal_key` (which reads
  // the console). Returns the key.
  char wait_key(Console& console, const std::function<char()>& terminal_key);

  bool window_open() const;

 private:
  struct Window;
  std::string program_;
  std::unique_ptr<Window> window_;
  bool window_tried_ = false;
};

}  // namespace sans::platform
