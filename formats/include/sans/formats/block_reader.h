// The raw count block reader: reads a range of 256-byte count records of a raw detector file
// straight into a buffer of 32-bit counts.
//
// The raw file is a header record of 256 bytes followed by records of 128 counts, each an
// unsigned 16-bit value stored high byte first. Records are numbered from 0 (the header), so
// record 1 is the first record of counts. Each record is one read request into a fixed
// 256-byte transfer area, converted at once into the caller's buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sans/formats/raw_file.h"

namespace sans::formats {

// Status of LECBLK.
inline constexpr int kBlockRead = 1;         // all records read, the file closed
inline constexpr int kBlockOpenFailed = 2;   // the file could not be opened
inline constexpr int kBlockNoRoom = 3;       // a record read failed (no room for it, or another
                                             // read failure)
inline constexpr int kBlockCloseFailed = 4;  // closing failed after the last record
inline constexpr int kBlockEndOfFile = 5;    // the file ended before `count` records

// Copies the 30-character raw file name and marks the end of the name with "$": at position 19
// when character 4 is "D" (the form "C:\DATA\ZI0000.DAT"), at position 13 otherwise (the form
// "ZI0000.DAT" without directory).
std::string NUMREG(std::string_view name);

// The file control block filled from a marked name: drive number (1 = A, 3 = C), the name and
// extension fields padded with blanks, and the directory part before the last "\".
struct FileControlBlock {
  int drive = 0;
  std::string name = "        ";
  std::string extension = "   ";
  std::string directory;
  std::string file_name;  // the whole name up to the "$", as the file system sees it
};
FileControlBlock parse_marked_name(std::string_view marked);

// Reads `count` records starting at record `first` of the file named by `marked` (a name
// prepared by NUMREG) into `buffer`, 128 counts per record in file order, and returns the
// status above. `drive` names the drive whose current directory the original saved; files
// here are opened by their full name, so it is not used. A buffer too small for `count`
// records gives the status kBlockNoRoom at the first record that does not fit.
int LECBLK(char drive, std::string_view marked, int first, int count,
           std::span<std::uint32_t> buffer);

}  // namespace sans::formats
