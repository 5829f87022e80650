// Where the companion's files come from and where its outputs go.
//
// Inputs are ordinary Linux paths or, as a convenience, DOS names such as C:\DATA\ZI0505.01,
// resolved through SANS_DRIVES exactly as the programs resolve them. Only regular files are
// read, opened without waiting (never a device, a pipe or a socket), and none larger than
// kLargestInput. Outputs are written whole or not at all, only as regular files, never over an
// input of the command, and an existing output is replaced only when asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/platform/file.h"

namespace sans::companion {

// True when `name` has the form of a DOS name: a drive letter, a colon and a backslash.
bool is_dos_name(std::string_view name);

// The Linux path an input name stands for (a DOS name through the drive mapping).
std::filesystem::path input_path(std::string_view name);

// The largest input read: far more than any file of the suite (a raw run has 33 024 bytes).
inline constexpr std::uintmax_t kLargestInput = 16u << 20;

// Opens an input for reading. Throws Refused (cli.h), naming the input and the reason, when it
// cannot be opened, is not a regular file (a directory, a device, a pipe, a socket, a loop of
// links) or is larger than `largest`; its status is checked before anything is read.
platform::File open_input(std::string_view name, std::uintmax_t largest = kLargestInput);

// The whole content of an input (Refused as above).
std::string read_input(std::string_view name);

// An input handed to `piece` 64 KiB at a time, never held whole (Refused as above): for the
// run files of area detectors, which may be far larger than kLargestInput.
void read_input_pieces(std::string_view name, std::uintmax_t largest,
                       const std::function<void(const char*, std::size_t)>& piece);

// The default output beside an input: its Linux path with `suffix` appended
// ("ZI0505.01" -> "ZI0505.01.h5").
std::filesystem::path output_beside(std::string_view input, std::string_view suffix);

// Writes `bytes` as `path`, whole or not at all. An existing file is refused (Refused) unless
// `force`, and then replaced only once the new content is complete. Refused with or without
// `force`: a path that stands (through any links) for a directory, a device, a pipe, a socket,
// one of `inputs` (the same file by name, link or hard link) or a standard stream of the
// command; a loop of links.
void write_output(const std::filesystem::path& path, std::string_view bytes, bool force,
                  const std::vector<std::string>& inputs = {});

// The check of an -o value for the command line: "" when it names a file, else why not.
std::string empty_output_name(const std::string& value);

// Text of the suite's files (code page 437, the characters of the old machine) as UTF-8;
// control characters become "?".
std::string cp437_text(std::string_view text);

// A file name as given, for messages, JSON and pictures: well-formed UTF-8 kept, any other
// byte (and control characters) written as \xNN.
std::string shown_name(std::string_view name);

}  // namespace sans::companion
