// The Tektronix 4010 kit: windows, beam, buffer and the code stream of each operation.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>

#include "sans/platform/signals.h"
#include "sans/platform/tek.h"
#include "sans/platform/tek_picture.h"

namespace sans::platform {

namespace {

constexpr std::array<TekCharCell, 4> kTerminalCells = {{{14, 22}, {13, 21}, {9, 13}, {8, 12}}};
constexpr std::array<TekCharCell, 4> kPictureCells = {{{12, 22}, {11, 21}, {8, 13}, {7, 12}}};
constexpr int kAddressMax = 1023;
constexpr double kDashLength = 8.0;

int valid_size(int size) {
  return size >= 1 && size <= 4 ? size : 1;
}

// A screen coordinate as an integer; far-off points are held at a safe distance so that the
// arithmetic on them never overflows.
int to_int(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6)));
}

int clamp_address(int v) {
  return std::clamp(v, 0, kAddressMax);
}

}  // namespace

TekCharCell tek_terminal_cell(int size) {
  return kTerminalCells[static_cast<std::size_t>(valid_size(size) - 1)];
}

TekCharCell tek_picture_cell(int size) {
  return kPictureCells[static_cast<std::size_t>(valid_size(size) - 1)];
}

namespace {

// Set while a picture may hold the terminal in its Tek window.
volatile sig_atomic_t tek_window_shown = 0;

void tek_window_back_to_text() noexcept {
  if (!tek_window_shown) return;
  const char back[] = {tek_code::kEsc, tek_code::kEtx};
  const ssize_t written = ::write(STDOUT_FILENO, back, sizeof back);
  (void)written;
}

}  // namespace

TekScreen::TekScreen(Console& console, GraphicsMode mode)
    : console_(console), picture_(mode != GraphicsMode::tek), capture_(no_input_, bytes_, false) {}

TekScreen::~TekScreen() {
  if (!tek_window_) return;
  // A picture left without its ESC ETX (the input ended while it was shown): the terminal
  // is given its text window back all the same.
  console_.end_record();
  console_.write(std::string{tek_code::kEsc, tek_code::kEtx});
  console_.flush();
  tek_window_shown = 0;
}

void TekScreen::begin_picture() {
  if (picture_) return;
  static const bool registered = add_signal_cleanup(tek_window_back_to_text);
  (void)registered;
  console_.end_record();
  console_.write("\x1b[?38h");
  tek_window_ = true;
  tek_window_shown = 1;
}

TekCharCell TekScreen::char_cell(int size) const {
  return picture_ ? tek_picture_cell(size) : tek_terminal_cell(size);
}

void TekScreen::write_record(std::string_view record) {
  if (picture_) {
    capture_.write_record(record);
  } else {
    console_.write_record(record);
    // ESC ETX: the terminal is back in its text window.
    if (tek_window_ && record.find(std::string_view("\x1b\x03", 2)) != std::string_view::npos) {
      tek_window_ = false;
      tek_window_shown = 0;
    }
  }
}

std::optional<std::filesystem::path> TekScreen::show(std::string_view program) {
  if (!picture_) {
    console_.flush();
    return std::nullopt;
  }
  capture_.end_record();
  // Drawn and encoded in memory first: the file appears only whole.
  std::filesystem::path path = store_picture(program, tek_picture_png(bytes_.str()));
  report_picture(path);
  return path;
}

TekKit::TekKit(TekScreen& screen) : screen_(screen) {}

void TekKit::initt(int /*baud*/) {
  count_ = 0;
  dx1_ = 0;
  dx2_ = kTekWidth - 1;
  dy1_ = 0;
  dy2_ = kTekHeight - 1;
  tx1_ = 0;
  tx2_ = kTekWidth - 1;
  ty1_ = 0;
  ty2_ = kTekHeight - 1;
  size_ = 1;
  beam_x_ = 0;
  beam_y_ = 0;
  mode_ = Mode::unknown;
  dark_ = false;
  term_x_ = -1;
  term_y_ = -1;
}

void TekKit::dwindo(float xmin, float xmax, float ymin, float ymax) {
  dx1_ = xmin;
  dx2_ = xmax;
  dy1_ = ymin;
  dy2_ = ymax;
}

void TekKit::twindo(int ixmin, int ixmax, int iymin, int iymax) {
  tx1_ = ixmin;
  tx2_ = ixmax;
  ty1_ = iymin;
  ty2_ = iymax;
}

void TekKit::newpag() {
  flush();
  put({tek_code::kEsc, tek_code::kFormFeed});
  flush();
  mode_ = Mode::alpha;
  dark_ = false;
  beam_x_ = term_x_ = kTekHomeX;
  beam_y_ = term_y_ = kTekHomeY;
}

void TekKit::screen_point(float x, float y, double& sx, double& sy) const {
  const double w = static_cast<double>(dx2_) - dx1_;
  const double h = static_cast<double>(dy2_) - dy1_;
  sx = tx1_ + (w != 0 ? (static_cast<double>(x) - dx1_) * (tx2_ - tx1_) / w : 0.0);
  sy = ty1_ + (h != 0 ? (static_cast<double>(y) - dy1_) * (ty2_ - ty1_) / h : 0.0);
}

bool TekKit::inside_window(int ix, int iy) const {
  return ix >= std::min(tx1_, tx2_) && ix <= std::max(tx1_, tx2_) && iy >= std::min(ty1_, ty2_) &&
         iy <= std::max(ty1_, ty2_);
}

void TekKit::movea(float x, float y) {
  double sx, sy;
  screen_point(x, y, sx, sy);
  beam_x_ = to_int(sx);
  beam_y_ = to_int(sy);
}

void TekKit::drawa(float x, float y) {
  double sx, sy;
  screen_point(x, y, sx, sy);
  clipped_vector(beam_x_, beam_y_, sx, sy);
  beam_x_ = to_int(sx);
  beam_y_ = to_int(sy);
}

void TekKit::dasha(float x, float y, int /*pattern*/) {
  double sx, sy;
  screen_point(x, y, sx, sy);
  const double x1 = beam_x_, y1 = beam_y_;
  const double length = std::hypot(sx - x1, sy - y1);
  for (double s = 0; s < length; s += 2 * kDashLength) {
    const double e = std::min(s + kDashLength, length);
    clipped_vector(x1 + (sx - x1) * s / length, y1 + (sy - y1) * s / length,
                   x1 + (sx - x1) * e / length, y1 + (sy - y1) * e / length);
  }
  beam_x_ = to_int(sx);
  beam_y_ = to_int(sy);
}

void TekKit::pointa(float x, float y) {
  movea(x, y);
  if (inside_window(beam_x_, beam_y_)) vector(beam_x_, beam_y_, beam_x_, beam_y_);
}

void TekKit::movabs(int ix, int iy) {
  beam_x_ = ix;
  beam_y_ = iy;
}

void TekKit::movrel(int dx, int dy) {
  beam_x_ = to_int(static_cast<double>(beam_x_) + dx);
  beam_y_ = to_int(static_cast<double>(beam_y_) + dy);
}

void TekKit::drwrel(int dx, int dy) {
  const int x2 = to_int(static_cast<double>(beam_x_) + dx);
  const int y2 = to_int(static_cast<double>(beam_y_) + dy);
  vector(beam_x_, beam_y_, x2, y2);
  beam_x_ = x2;
  beam_y_ = y2;
}

void TekKit::anmode() {
  put(std::string(1, tek_code::kGraphMode) + address(beam_x_, beam_y_) + tek_code::kAlphaMode);
  mode_ = Mode::alpha;
  dark_ = false;
  term_x_ = clamp_address(beam_x_);
  term_y_ = clamp_address(beam_y_);
  flush();
}

void TekKit::home() {
  beam_x_ = kTekHomeX;
  beam_y_ = kTekHomeY;
}

void TekKit::chrsiz(int size) {
  size_ = valid_size(size);
  put({tek_code::kEsc, static_cast<char>('8' + size_ - 1)});
}

void TekKit::csize(int& width, int& height) const {
  const TekCharCell cell = screen_.char_cell(size_);
  width = cell.width;
  height = cell.height;
}

void TekKit::a1out(int n, std::span<const std::int32_t> codes) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), codes.size());
  const int width = screen_.char_cell(size_).width;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t code = codes[i];
    if (code < 0x20 || code > 0x7E) continue;
    std::string command;
    if (mode_ != Mode::alpha || term_x_ != beam_x_ || term_y_ != beam_y_) {
      command =
          std::string(1, tek_code::kGraphMode) + address(beam_x_, beam_y_) + tek_code::kAlphaMode;
      term_x_ = clamp_address(beam_x_);
      term_y_ = clamp_address(beam_y_);
      mode_ = Mode::alpha;
      dark_ = false;
    }
    command += static_cast<char>(code);
    put(command);
    term_x_ += width;
    beam_x_ = term_x_;
    beam_y_ = term_y_;
  }
}

void TekKit::lvlcht() {}

void TekKit::v2st(int /*mode*/, float x, float y, int& ix, int& iy) const {
  double sx, sy;
  screen_point(x, y, sx, sy);
  ix = std::clamp(to_int(sx), std::min(tx1_, tx2_), std::max(tx1_, tx2_));
  iy = std::clamp(to_int(sy), std::min(ty1_, ty2_), std::max(ty1_, ty2_));
}

void TekKit::vecmod() {
  put(std::string(1, tek_code::kGraphMode));
  mode_ = Mode::graph;
  dark_ = true;
}

void TekKit::xycnvt(int ix, int iy) {
  std::string command = address(ix, iy);
  if (mode_ != Mode::graph || !dark_) command.insert(command.begin(), tek_code::kGraphMode);
  put(command);
  mode_ = Mode::graph;
  dark_ = false;
  beam_x_ = term_x_ = clamp_address(ix);
  beam_y_ = term_y_ = clamp_address(iy);
}

void TekKit::out(int n) {
  n = std::clamp(n, 0, count_);
  if (n == 0) return;
  std::string record(1, ' ');
  for (int i = 0; i < n; ++i) record += static_cast<char>(buffer_[static_cast<std::size_t>(i)]);
  screen_.write_record(record);
  std::copy(buffer_.begin() + n, buffer_.begin() + count_, buffer_.begin());
  count_ -= n;
}

std::string TekKit::address(int ix, int iy) {
  const int x = clamp_address(ix);
  const int y = clamp_address(iy);
  return {static_cast<char>(0x20 | (y >> 5)), static_cast<char>(0x60 | (y & 0x1F)),
          static_cast<char>(0x20 | (x >> 5)), static_cast<char>(0x40 | (x & 0x1F))};
}

std::string TekKit::line_start_prefix(char first) const {
  if (first == tek_code::kGraphMode || first == tek_code::kEsc) return {};
  std::string prefix;
  if (mode_ == Mode::graph && dark_) {
    prefix = tek_code::kGraphMode;
  } else if (term_x_ >= 0) {
    prefix = std::string(1, tek_code::kGraphMode) + address(term_x_, term_y_);
  }
  if (mode_ == Mode::alpha && first != tek_code::kAlphaMode) prefix += tek_code::kAlphaMode;
  return prefix;
}

void TekKit::put(std::string command) {
  if (command.empty()) return;
  if (count_ + static_cast<int>(command.size()) > kBufferSize) flush();
  if (count_ == 0) command.insert(0, line_start_prefix(command.front()));
  for (char c : command) {
    buffer_[static_cast<std::size_t>(count_++)] = static_cast<unsigned char>(c);
  }
}

void TekKit::vector(int x1, int y1, int x2, int y2) {
  x1 = clamp_address(x1);
  y1 = clamp_address(y1);
  x2 = clamp_address(x2);
  y2 = clamp_address(y2);
  std::string command;
  if (mode_ == Mode::graph && dark_) {
    command = address(x1, y1);
  } else if (mode_ != Mode::graph || term_x_ != x1 || term_y_ != y1) {
    command = std::string(1, tek_code::kGraphMode) + address(x1, y1);
  }
  command += address(x2, y2);
  put(command);
  mode_ = Mode::graph;
  dark_ = false;
  term_x_ = x2;
  term_y_ = y2;
}

void TekKit::clipped_vector(double x1, double y1, double x2, double y2) {
  // Liang-Barsky clipping against the screen window.
  const double left = std::min(tx1_, tx2_), right = std::max(tx1_, tx2_);
  const double bottom = std::min(ty1_, ty2_), top = std::max(ty1_, ty2_);
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - left, right - x1, y1 - bottom, top - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    if (t0 > t1) return;
  }
  vector(to_int(x1 + t0 * dx), to_int(y1 + t0 * dy), to_int(x1 + t1 * dx), to_int(y1 + t1 * dy));
}

}  // namespace sans::platform
