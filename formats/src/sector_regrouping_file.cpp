// The records of the regrouping file SREGA.P, packed byte by byte in little-endian order.
#include "sans/formats/sector_regrouping_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace sans::formats {

RecordStatus read_parameters(RecordFile& file, RegroupingParameters& p) {
  std::vector<std::uint8_t> bytes;
  const RecordStatus status = file.read_record(bytes, kParameterRecordBytes);
  if (status != RecordStatus::ok) return status;
  p = unpack_parameters(bytes);
  return status;
}

void write_parameters(RecordFile& file, const RegroupingParameters& p) {
  file.write_record(pack_parameters(p));
}

void write_map_record(RecordFile& file, std::span<const std::int16_t> entries) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t e : entries) put_i16(bytes, e);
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
    for (std::size_t i = 0; i < count; ++i) entries[i] = get_i16(bytes, 2 * i);
  }
  return true;
}

void write_summary(RecordFile& file, const SectorTables& tables) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t v : tables.n_good) put_i16(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const float v : tables.phi) put_f32(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const float v : tables.kf) put_f32(bytes, v);
  file.write_record(bytes);
  bytes.clear();
  for (const std::int16_t v : tables.n_all) put_i16(bytes, v);
  put_i32(bytes, tables.k);
  file.write_record(bytes);
}

bool read_summary(RecordFile& file, SectorTables& tables) {
  SectorTables read;
  std::vector<std::uint8_t> bytes;
  if (file.read_record(bytes, kShortTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.n_good.size(); ++i)
    read.n_good[i] = get_i16(bytes, 2 * i);
  if (file.read_record(bytes, kFloatTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.phi.size(); ++i) read.phi[i] = get_f32(bytes, 4 * i);
  if (file.read_record(bytes, kFloatTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.kf.size(); ++i) read.kf[i] = get_f32(bytes, 4 * i);
  if (file.read_record(bytes, kLastTableBytes) != RecordStatus::ok) return false;
  for (std::size_t i = 0; i < read.n_all.size(); ++i)
    read.n_all[i] = get_i16(bytes, 2 * i);
  read.k = get_i32(bytes, 2 * read.n_all.size());
  if (read.k < 0 || read.k > kMaxSectors) return false;
  tables = read;
  return true;
}

}  // namespace sans::formats
