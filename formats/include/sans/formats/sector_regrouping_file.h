// The regrouping file C:\DATA\SREGA.P of arcuat: a record file holding the parameters, the
// sector map and the four per-sector tables of the last computation.
//
//   record 1          80 bytes    P(1) ... P(20), little-endian floats
//   records 2 ... M+1 1024 bytes  the sector map, 512 signed 16-bit entries each (M = N*N/512)
//   record M+2        520 bytes   good cells per sector, 260 signed 16-bit integers
//   record M+3        1040 bytes  mean angle per sector, 260 floats
//   record M+4        1040 bytes  the sector number as a float, 260 floats
//   record M+5        524 bytes   cells per sector, 260 signed 16-bit integers, then K (int32)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sans/formats/record_file.h"
#include "sans/formats/regrouping_file.h"

namespace sans::formats {

inline constexpr std::string_view kSectorRegroupingFile = "C:\\DATA\\SREGA.P";
inline constexpr int kMaxSectors = 260;  // capacity of every per-sector table

// The four per-sector tables (index k - 1 for sector k) and K, the highest sector reached.
struct SectorTables {
  std::array<std::int16_t, kMaxSectors> n_all{};   // cells of the sector, masked included
  std::array<std::int16_t, kMaxSectors> n_good{};  // good cells
  std::array<float, kMaxSectors> phi{};            // mean angle, or the lower edge
  std::array<float, kMaxSectors> kf{};             // k as a float, 0 beyond K
  std::int32_t k = 0;

  void clear() { *this = SectorTables{}; }
};

inline constexpr std::size_t kShortTableBytes = 520;
inline constexpr std::size_t kFloatTableBytes = 1040;
inline constexpr std::size_t kLastTableBytes = 524;

// Record 1. read_parameters leaves `p` unchanged unless the whole record was read.
RecordStatus read_parameters(RecordFile& file, RegroupingParameters& p);
void write_parameters(RecordFile& file, const RegroupingParameters& p);

// One record of 512 sector-map entries. read_map_record is false when the record is missing,
// shorter than 1024 bytes or damaged.
void write_map_record(RecordFile& file, std::span<const std::int16_t> entries);
bool read_map_record(RecordFile& file, std::span<std::int16_t> entries);

// The four summary records. read_summary is false (and `tables` unchanged) when a record is
// missing or short, or K lies outside 0 ... 260.
void write_summary(RecordFile& file, const SectorTables& tables);
bool read_summary(RecordFile& file, SectorTables& tables);

}  // namespace sans::formats
