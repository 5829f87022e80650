// Where the companion's files come from and where its outputs go.
//
// Inputs are ordinary Linux paths or, as a convenience, DOS names such as C:\DATA\ZI0505.01,
// resolved through SANS_DRIVES exactly as the programs resolve them. Outputs are written whole
// or not at all, and an existing output is replaced only when asked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sans/platform/file.h"

namespace sans::companion {

// True when `name` has the form of a DOS name: a drive letter, a colon and a backslash.
bool is_dos_name(std::string_view name);

// The Linux path an input name stands for (a DOS name through the drive mapping).
std::filesystem::path input_path(std::string_view name);

// Opens an input for reading. Throws Refused (cli.h), naming the input and the reason, when it
// cannot be opened.
platform::File open_input(std::string_view name);

// The whole content of an input (Refused as above).
std::string read_input(std::string_view name);

// The default output beside an input: its Linux path with `suffix` appended
// ("ZI0505.01" -> "ZI0505.01.h5").
std::filesystem::path output_beside(std::string_view input, std::string_view suffix);

// Writes `bytes` as `path`, whole or not at all. An existing file is refused (Refused) unless
// `force`, and then replaced only once the new content is complete.
void write_output(const std::filesystem::path& path, std::string_view bytes, bool force);

}  // namespace sans::companion
