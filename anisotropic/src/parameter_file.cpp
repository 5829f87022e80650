// Records of the regrouping file, packed byte by byte in little-endian order.
#include "sans/anisotropic/parameter_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace sans::anisotropic {

using formats::RecordFile;
using formats::RecordStatus;

formats::RecordStatus read_parameters(RecordFile& file, Parameters& p) {
  std::vector<std::uint8_t> bytes;
  const RecordStatus status = file.read_record(bytes, kParameterRecordBytes);
  if (status != RecordStatus::ok) return status;
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = formats::get_f32(bytes, 4 * i);
  return status;
}

void write_parameters(RecordFile& file, const Parameters& p) {
  std::vector<std::uint8_t> bytes;
  for (const float v : p) formats::put_f32(bytes, v);
  file.write_record(bytes);
}

void write_map_record(RecordFile& file, std::span<const std::int16_t> entries) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t e : entries) formats::put_i16(bytes, e);
  file.write_record(bytes);
}

bool read_map_record(RecordFile& file, std::span<std::int16_t> entries) {
  std::vector<std::uint8_t> bytes;
  if (file.read_record(bytes, kMapRecordBytes) != RecordStatus::ok) return false;
  // Two bytes an entry, low byte first: on a little-endian machine the memory form of the
  // entries, copied at once.
  const std::size_t count = std::min(entries.size(), bytes.size() / 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entries.data(), bytes.data(), 2 * count);
  } else {
    for (std::size_t i = 0; i < count; ++i) entries[i] = formats::get_i16(bytes, 2 * i);
  }
  return true;
}

void write_summary(RecordFile& file, const SectorTables& tables) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t v : tables.n_good) formats::put_i16(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const float v : tables.phi) formats::put_f32(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const float v : tables.kf) formats::put_f32(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const std::int16_t v : tables.n_all) formats::put_i16(bytes, v);
  formats::put_i32(bytes, tables.k);
  file.write_record(bytes);
}

bool read_summary(RecordFile& file, SectorTables& tables) {
  SectorTables read;
  std::vector<std::uint8_t> bytes;
  if (file.read_record(bytes, kShortTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.n_good.size(); ++i)
    read.n_good[i] = formats::get_i16(bytes, 2 * i);
  if (file.read_record(bytes, kFloatTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.phi.size(); ++i) read.phi[i] = formats::get_f32(bytes, 4 * i);
  if (file.read_record(bytes, kFloatTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.kf.size(); ++i) read.kf[i] = formats::get_f32(bytes, 4 * i);
  if (file.read_record(bytes, kLastTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.n_all.size(); ++i)
    read.n_all[i] = formats::get_i16(bytes, 2 * i);
  read.k = formats::get_i32(bytes, 2 * read.n_all.size());
  if (read.k < 0 || read.k > kMaxSectors) return false;
  tables = read;
  return true;
}

}  // namespace sans::anisotropic
