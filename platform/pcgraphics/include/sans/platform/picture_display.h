// Showing a finished PcScreen the way SANS_GRAPHICS asks: as a PNG file
// (<program>-<n>.png in SANS_PICTURES, reported on standard error), and with
// SANS_GRAPHICS=window also in a window where a display exists. The window stays open and is
// redrawn at every picture; a picture larger than the display is scaled down to fit it. While
// a picture waits for its key, a key pressed in the window or on the terminal (a line from a
// pipe) answers; closing the window answers too, and the next picture opens a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // In window mode, shows `rgb` (width x height pixels 0xRRGGBB, top row first) in the window;
  // nothing otherwise.
  void show_pixels(int width, int height, std::vector<std::uint32_t> rgb);

  // What the terminal answers the wait of a picture with.
  enum class Answer { key, line };

  // Waits for a key: in the window when one is open, or through `terminal_key` (which reads
  // the console: one key, or a line ended by RETURN). Returns the key ('\r' when the window
  // was closed). Without a window and with an operator at the terminal, a note on standard
  // error first says what the program waits for.
  char wait_key(Console& console, const std::function<char()>& terminal_key,
                Answer answer = Answer::key);

  bool window_open() const;

 private:
  struct Window;
  std::string program_;
  std::unique_ptr<Window> window_;
  bool window_tried_ = false;
};

}  // namespace sans::platform
