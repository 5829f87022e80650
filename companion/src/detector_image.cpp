#include "sans/companion/detector_image.h"

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/platform/errors.h"

namespace sans::companion {

namespace {

constexpr std::uint64_t kRecord = formats::kRawRecordBytes;

}  // namespace

std::string DetectorImage::field(std::size_t first, std::size_t last) const {
  if (first < 1 || last < first || first > header.size()) return {};
  std::string text = header.substr(first - 1, last - first + 1);
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

int detector_size_of_file(std::uint64_t bytes) {
  if (bytes == kRecord * (1 + 128 * 128 / 128)) return 128;
  if (bytes == kRecord * (1 + 64 * 64 / 128)) return 64;
  return 0;
}

DetectorImage read_detector_image(std::string_view name) {
  platform::File file = open_input(name);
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
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) bad[static_cast<std::size_t>(y * n + x)] = mask.is_bad(x, y);
  return bad;
}

}  // namespace sans::companion
