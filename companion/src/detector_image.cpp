/*
 * Loads a detector run and its mask into one form, whichever kind of file they come from. load_run
 * is the entry: it sends an HDF5 file to the frame readers and anything else to the raw readers,
 * and refuses options that belong to the other kind. Both paths give counts in a DetectorImage and
 * a flat vector of bad cells, which stays empty when no cell is bad and no mask is given. Reading
 * errors of the formats layer that are caught here are rethrown as Refused, with a message for the
 * user.
 */
#include "sans/companion/detector_image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/formats/frame_file.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/platform/errors.h"

namespace sans::companion {

namespace {

constexpr std::uint64_t kRecord = formats::kRawRecordBytes;

}  // namespace

// Columns count from 1 and both ends are included, so first - 1 is the string offset: on a header
// starting "  12 AB", field(1, 4) takes "  12" and returns "12". A last beyond the header is cut
// at its end by substr; an impossible range or an all-blank field gives an empty string.
std::string DetectorImage::field(std::size_t first, std::size_t last) const {
  if (first < 1 || last < first || first > header.size()) return {};
  std::string text = header.substr(first - 1, last - first + 1);
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// A raw run is recognised by its length alone: one header record, then one record per 128 cells.
// For 128 x 128 cells that is 1 + 128 = 129 records, for 64 x 64 it is 1 + 32 = 33. The match must
// be exact; any other length gives 0, which the reader below refuses.
int detector_size_of_file(std::uint64_t bytes) {
  if (bytes == kRecord * (1 + 128 * 128 / 128)) return 128;
  if (bytes == kRecord * (1 + 64 * 64 / 128)) return 64;
  return 0;
}

DetectorImage read_detector_image(std::string_view name) {
  platform::File file = open_input(name);
  // Taken before the file is moved into raw, since both the size test and its message need it.
  const std::uint64_t bytes = file.size();
  DetectorImage image;
  image.n = detector_size_of_file(bytes);
  if (image.n == 0) {
    throw Refused(shown_name(name) + ": not a raw detector run (" + std::to_string(bytes) +
                  " bytes; a 128 x 128 run has 33024, a 64 x 64 run 8448)");
  }
  formats::RawFile raw;
  formats::RawHeader header;
  formats::CountArea area;
  try {
    raw.attach(std::move(file), header);
    const int records = image.n * image.n / formats::kCountsPerRecord;
    image.counts.reserve(static_cast<std::size_t>(image.n * image.n));
    // Records are numbered from 1. Counts are appended in record order, so this order decides
    // which cell each count belongs to.
    for (int irec = 1; irec <= records; ++irec) {
      raw.ziread(irec, header, area);
      for (std::size_t i = 0; i < area.words.size(); ++i)
        image.counts.push_back(static_cast<std::uint32_t>(area.count(i)));
    }
  } catch (const platform::IoError& error) {
    throw Refused(shown_name(name) + ": cannot be read (" + error.what() + ")");
  }
  raw.close();
  image.header.assign(header.chars.data(), formats::kRawHeaderChars);
  return image;
}

std::vector<bool> read_cell_mask(std::string_view name, int n) {
  platform::File file = open_input(name);
  // The file does not say its detector size, but its length does: the marker, the records of
  // 512 bytes in four framed blocks of 128 (130 bytes each), the end byte. A mask of the other
  // detector would otherwise be read as a wrong mask of this one (its first records only).
  auto mask_file_bytes = [](int cells) {
    return static_cast<std::uint64_t>(2 + formats::record_count(cells) * 4 * 130);
  };
  const int other = n == 128 ? 64 : 128;
  // Must come before the file is moved into open_existing. Only the length of the other detector's
  // mask is refused here; any other wrong length is left to the reads below.
  if (file.size() == mask_file_bytes(other)) {
    throw Refused(shown_name(name) + ": a mask of a " + std::to_string(other) + " x " +
                  std::to_string(other) + " detector; the run has " + std::to_string(n) + " x " +
                  std::to_string(n) + " cells");
  }
  int error = 0;
  std::optional<formats::RecordFile> records =
      formats::RecordFile::open_existing(std::move(file), &error);
  if (!records) {
    throw Refused(shown_name(name) +
                  (error == formats::RecordFile::wrong_marker
                       ? ": not a mask file (no record file marker)"
                       : ": cannot be read (error " + std::to_string(error) + ")"));
  }
  formats::Mask mask(n);
  if (formats::read_mask_records(*records, mask) != formats::MaskFileStatus::ok) {
    throw Refused(shown_name(name) + ": not a whole mask of a " + std::to_string(n) + " x " +
                  std::to_string(n) + " detector");
  }
  std::vector<bool> bad(static_cast<std::size_t>(n * n));
  // Flattened row by row with x running fastest: on 64 cells, (3, 2) goes to 2 * 64 + 3 = 131.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) bad[static_cast<std::size_t>(y * n + x)] = mask.is_bad(x, y);
  return bad;
}

// ---- Frames of any area detector ------------------------------------------------------------

bool is_frame_file(std::string_view name) {
  const std::filesystem::path path = input_path(name);
  // With the error code, a missing or unreachable path gives false instead of an exception, and
  // the HDF5 test then runs on regular files only. False therefore does not mean a raw run:
  // callers still open the file to learn what is wrong.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && formats::is_hdf5_file(path);
}

// Turns the values of a frame into whole counts. bad is added to, not replaced: it is allocated at
// the first bad pixel, and if passed in non-empty it must already hold nx * ny entries.
DetectorImage frame_image(const std::vector<double>& values, int nx, int ny, double pixel_x,
                          double pixel_y, const std::string& source, std::vector<bool>& bad) {
  DetectorImage image;
  image.n = nx;
  image.rows = ny;
  image.pixel_x = pixel_x;
  image.pixel_y = pixel_y;
  image.saturated = kFrameSaturated;
  image.source = source;
  const std::size_t pixels = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  // Guards the indexing below, which trusts that there is one value per pixel.
  if (values.size() != pixels) {
    throw Refused(source + ": " + std::to_string(values.size()) + " values for a frame of " +
                  std::to_string(nx) + " x " + std::to_string(ny) + " pixels");
  }
  image.counts.resize(pixels);
  for (std::size_t k = 0; k < pixels; ++k) {
    const double v = values[k];
    // Written as a negated comparison because NaN fails every comparison, so v < 0 would let it
    // through.
    if (!(v >= 0)) {  // negative, or not a number: a bad pixel
      if (bad.empty()) bad.assign(pixels, false);
      bad[k] = true;
      image.counts[k] = 0;
    } else if (v >= static_cast<double>(kFrameSaturated)) {
      image.counts[k] = kFrameSaturated;
    } else if (v != std::floor(v)) {
      char text[48];
      std::snprintf(text, sizeof text, "%.6g", v);
      // The position is recovered from the flat index: with nx = 100, k = 250 is pixel (50, 2).
      throw Refused(source + ": pixel (" + std::to_string(k % static_cast<std::size_t>(nx)) +
                    ", " + std::to_string(k / static_cast<std::size_t>(nx)) + ") holds " + text +
                    "; a frame holds whole counts");
    } else {
      image.counts[k] = static_cast<std::uint32_t>(v);
    }
  }
  return image;
}

DetectorImage read_frame_image(std::string_view name, const std::string& data, double pixel_x,
                               double pixel_y, std::vector<bool>& bad) {
  const std::filesystem::path path = input_path(name);
  formats::Frame frame;
  try {
    // The shape is asked for first so that the request covers the frame at its own size.
    const formats::FrameShape shape = formats::frame_shape(path, data);
    formats::FrameRequest request;
    request.data = data;
    request.nx = shape.nx;
    request.ny = shape.ny;
    frame = formats::read_frame(path, request);
  } catch (const formats::FrameError& e) {
    throw Refused(e.what());
  }
  return frame_image(frame.counts, frame.nx, frame.ny, pixel_x, pixel_y,
                     shown_name(name) + ": " + data, bad);
}

std::vector<bool> read_frame_mask(std::string_view spec, int nx, int ny) {
  const std::string text(spec);
  // The last ":/" splits, so a path may hold one itself: "C:/runs/m.h5:/entry/mask" gives the file
  // "C:/runs/m.h5" and, as only the colon is dropped, the dataset "/entry/mask".
  const std::size_t split = text.rfind(":/");
  if (split == std::string::npos || split == 0) {
    throw Refused(shown_name(text) +
                  ": the mask of a frame is FILE:/DATASET, a boolean dataset (true = bad pixel)");
  }
  const std::string file = text.substr(0, split), dataset = text.substr(split + 1);
  if (!is_frame_file(file)) {
    open_input(file);  // a missing file, a directory, ... told as for any input
    throw Refused(shown_name(file) + ": not an HDF5 file (the mask of a frame is FILE:/DATASET)");
  }
  std::vector<std::uint8_t> flags;
  try {
    flags = formats::read_mask_dataset(input_path(file), dataset, nx, ny);
  } catch (const formats::FrameError& e) {
    throw Refused(e.what());
  }
  return std::vector<bool>(flags.begin(), flags.end());
}

// Union of two masks, in which an empty vector stands for no bad cells: {0,1,0} with {1,0,0} gives
// {1,1,0}.
void add_bad_cells(std::vector<bool>& bad, const std::vector<bool>& more) {
  if (more.empty()) return;
  if (bad.empty()) {
    bad = more;
    return;
  }
  for (std::size_t k = 0; k < bad.size() && k < more.size(); ++k) bad[k] = bad[k] || more[k];
}

LoadedRun load_run(const RunChoice& choice) {
  LoadedRun out;
  if (!is_frame_file(choice.run)) {
    if (!choice.data.empty()) {
      open_input(choice.run);  // a missing file, a directory, ... told as for any input
      throw Refused(shown_name(choice.run) +
                    ": a raw run of the suite, not an HDF5 run file: --data names the frame of "
                    "an HDF5 run file");
    }
    if (choice.pixel_x > 0) {
      throw Refused(shown_name(choice.run) +
                    ": a raw run's cells are those of its detector (0.5 cm on 128 x 128 cells, "
                    "1 cm on 64 x 64): --pixel-size is for the frames of HDF5 run files");
    }
    out.image = read_detector_image(choice.run);
    if (!choice.mask.empty()) {
      out.bad = read_cell_mask(choice.mask, out.image.n);
      out.mask_file = choice.mask;
    }
    return out;
  }
  if (choice.data.empty()) {
    throw Refused(shown_name(choice.run) +
                  ": an HDF5 run file: name its frame's dataset with --data PATH (such as "
                  "/entry/data/data)");
  }
  // Negated so that NaN is refused along with zero and negative sizes.
  if (!(choice.pixel_x > 0)) {
    throw Refused(shown_name(choice.run) +
                  ": a frame's pixels are placed in cm by their size: give --pixel-size MM "
                  "(or MMX,MMY)");
  }
  // Sizes arrive in mm and are kept in cm: 5 mm becomes 0.5. This call also marks negative and NaN
  // pixels in out.bad, so the mask below has to be merged in, not assigned.
  out.image = read_frame_image(choice.run, choice.data, choice.pixel_x / 10.0,
                               choice.pixel_y / 10.0, out.bad);
  if (!choice.mask.empty()) {
    add_bad_cells(out.bad, read_frame_mask(choice.mask, out.image.nx(), out.image.ny()));
    // Cuts at the same ":/" as read_frame_mask, which has already thrown if there is none.
    out.mask_file = choice.mask.substr(0, choice.mask.rfind(":/"));
  }
  return out;
}

// Returns an empty string on success and the message otherwise; x and y are written only on
// success. One number serves both directions: "5" gives 5 and 5, "5,4" gives 5 and 4.
std::string parse_pixel_size(const std::string& text, double& x, double& y) {
  const std::size_t comma = text.find(',');
  double values[2] = {0, 0};
  const std::string items[2] = {text.substr(0, comma),
                                comma == std::string::npos ? std::string() : text.substr(comma + 1)};
  const int count = comma == std::string::npos ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    const std::string& item = items[i];
    char* end = nullptr;
    values[i] = item.empty() ? 0.0 : std::strtod(item.c_str(), &end);
    // strtod must consume the whole item, which refuses "5mm" and also "1,2,3", whose second item
    // is "2,3". "5," fails on its empty second item, and isfinite refuses "inf" and "nan", which
    // strtod accepts.
    if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(values[i]) ||
        !(values[i] > 0)) {
      return "\"" + text + "\": the pixel size in mm, MM or MMX,MMY, numbers above 0";
    }
  }
  x = values[0];
  y = count == 2 ? values[1] : values[0];
  return {};
}

}  // namespace sans::companion
