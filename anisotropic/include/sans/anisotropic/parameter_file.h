// The regrouping file C:\DATA\SREGA.P: a record file holding the parameters, the sector map and
// the four per-sector tables of the last computation.
//
//   record 1          80 bytes    P(1) ... P(20), little-endian floats
//   records 2 ... M+1 1024 bytes  the sector map, 512 signed 16-bit entries each (M = N*N/512)
//   record M+2        520 bytes   good cells per sector, 260 signed 16-bit integers
//   record M+3        1040 bytes  mean angle per sector, 260 floats
//   record M+4        1040 bytes  the sector number as a float, 260 floats
//   record M+5        524 bytes   cells per sector, 260 signed 16-bit integers, then K (int32)
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sans/anisotropic/sectors.h"
#include "sans/formats/record_file.h"

namespace sans::anisotropic {

inline constexpr std::string_view kParameterFileName = "C:\\DATA\\SREGA.P";

inline constexpr std::size_t kParameterRecordBytes = 80;
inline constexpr std::size_t kMapRecordBytes = 1024;
inline constexpr std::size_t kShortTableBytes = 520;
inline constexpr std::size_t kFloatTableBytes = 1040;
inline constexpr std::size_t kLastTableBytes = 524;

// Record 1. read_parameters leaves `p` unchanged unless the whole record was read.
formats::RecordStatus read_parameters(formats::RecordFile& file, Parameters& p);
void write_parameters(formats::RecordFile& file, const Parameters& p);

// One record of 512 sector-map entries. read_map_record is false when the record is missing,
// shorter than 1024 bytes or damaged.
void write_map_record(formats::RecordFile& file, std::span<const std::int16_t> entries);
bool read_map_record(formats::RecordFile& file, std::span<std::int16_t> entries);

// The four summary records. read_summary is false (and `tables` unchanged) when a record is
// missing or short, or K lies outside 0 ... 260.
void write_summary(formats::RecordFile& file, const SectorTables& tables);
bool read_summary(formats::RecordFile& file, SectorTables& tables);

}  // namespace sans::anisotropic
