// The machine's drives, as directories below one root.
//
// `SANS_DRIVES` names the root (default: the current directory). Drive X is the directory
// `$SANS_DRIVES/X`. Below it every component of a DOS name is matched case-insensitively
// against the entries that exist. A name without a drive letter lies on drive C.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sans::platform {

// The directory that stands for the drives.
std::filesystem::path drives_root();

struct Resolved {
  int error = 0;               // 0, or err::bad_file_name, disk_not_ready, path_not_found,
                               // file_not_found (the leaf is missing; `path` is where it would be)
  std::filesystem::path path;  // the Linux path
};

// Resolves a DOS name such as "C:\DATA\ZI0500.DAT". Trailing blanks are dropped. The leaf is
// looked up case-insensitively; when it does not exist, `error` is err::file_not_found and `path`
// holds the spelling the program used, ready for creating the file.
Resolved resolve(std::string_view dos_name);

// True when the DOS name names an existing regular file.
bool file_exists(std::string_view dos_name);

// The DOS name without its trailing blanks.
std::string_view trim_trailing_blanks(std::string_view text);

}  // namespace sans::platform
