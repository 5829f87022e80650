// The raw count block reader, by ordinary reads of 256-byte records.
#include "sans/formats/block_reader.h"

#include <array>
#include <cstdint>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace sans::formats {

std::string NUMREG(std::string_view name) {
  std::string marked(30, ' ');
  for (std::size_t i = 0; i < marked.size() && i < name.size(); ++i) marked[i] = name[i];
  const std::size_t mark = marked[3] == 'D' ? 18 : 12;
  marked[mark] = '$';
  return marked;
}

FileControlBlock parse_marked_name(std::string_view marked) {
  FileControlBlock fcb;
  const std::size_t end = marked.find('$');
  const std::string_view name = marked.substr(0, end);
  fcb.file_name = std::string(name);
  while (!fcb.file_name.empty() && fcb.file_name.back() == ' ') fcb.file_name.pop_back();
  if (!name.empty()) {
    fcb.drive = (static_cast<unsigned char>(name[0]) & 0x4F) - 64;
  }
  const std::size_t slash = name.rfind('\\');
  std::string_view leaf = name;
  if (slash != std::string_view::npos) {
    fcb.directory = std::string(name.substr(0, slash));
    leaf = name.substr(slash + 1);
  }
  const std::size_t dot = leaf.find('.');
  const std::string_view base = leaf.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < fcb.name.size(); ++i) fcb.name[i] = base[i];
  if (dot != std::string_view::npos) {
    const std::string_view ext = leaf.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && i < fcb.extension.size(); ++i) {
      fcb.extension[i] = ext[i];
    }
  }
  return fcb;
}

int LECBLK(char /*drive*/, std::string_view marked, int first, int count,
           std::span<std::uint32_t> buffer) {
  const FileControlBlock fcb = parse_marked_name(marked);
  platform::File file;
  try {
    file = platform::File::open_read(fcb.file_name);
  } catch (const platform::IoError&) {
    return kBlockOpenFailed;
  }

  std::array<std::uint8_t, kRawRecordBytes> transfer{};
  std::int64_t record = first;
  std::size_t out = 0;
  for (int i = 0; i < count; ++i, ++record) {
    if (record < 0 || buffer.size() - out < kRawRecordBytes / 2) {
      file.close();
      return kBlockNoRoom;
    }
    std::size_t got = 0;
    try {
      got = file.read_at(static_cast<std::uint64_t>(record) * kRawRecordBytes, transfer.data(),
                         transfer.size());
    } catch (const platform::IoError&) {
      file.close();
      return kBlockNoRoom;
    }
    if (got < transfer.size()) {
      file.close();
      return kBlockEndOfFile;
    }
    for (std::size_t w = 0; w < kRawRecordBytes / 2; ++w) {
      buffer[out++] = (static_cast<std::uint32_t>(transfer[2 * w]) << 8) | transfer[2 * w + 1];
    }
  }
  try {
    file.commit();
  } catch (const platform::IoError&) {
    return kBlockCloseFailed;
  }
  return kBlockRead;
}

}  // namespace sans::formats
