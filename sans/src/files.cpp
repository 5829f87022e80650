#include "sans/companion/files.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "sans/companion/cli.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"

namespace fs = std::filesystem;
namespace pf = sans::platform;

namespace sans::companion {

namespace {

[[noreturn]] void refuse(std::string_view name, std::string_view reason) {
  throw Refused(std::string(name) + ": " + std::string(reason));
}

std::string reason_for(const pf::IoError& error) {
  switch (error.number()) {
    case pf::err::file_not_found:
      return "no such file";
    case pf::err::path_not_found:
      return "no such directory";
    case pf::err::disk_not_ready:
      return "drive not mapped (no such directory under SANS_DRIVES)";
    case pf::err::bad_file_name:
      return "bad file name";
    case pf::err::path_file_access:
      return "is a directory";
    case pf::err::permission_denied:
      return "permission denied";
    default:
      return "cannot be read (error " + std::to_string(error.number()) + ")";
  }
}

}  // namespace

bool is_dos_name(std::string_view name) {
  return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) &&
         name[1] == ':' && name[2] == '\\';
}

fs::path input_path(std::string_view name) {
  if (!is_dos_name(name)) return fs::path(std::string(name));
  return pf::resolve(name).path;
}

pf::File open_input(std::string_view name) {
  try {
    if (is_dos_name(name)) return pf::File::open_read(name);
    return pf::File::open_read_path(fs::path(std::string(name)));
  } catch (const pf::IoError& error) {
    refuse(name, reason_for(error));
  }
}

std::string read_input(std::string_view name) {
  pf::File file = open_input(name);
  std::string bytes;
  char buffer[65536];
  try {
    while (std::size_t n = file.read(buffer, sizeof buffer)) bytes.append(buffer, n);
  } catch (const pf::IoError& error) {
    refuse(name, reason_for(error));
  }
  file.close();
  return bytes;
}

fs::path output_beside(std::string_view input, std::string_view suffix) {
  fs::path path = input_path(input);
  path += std::string(suffix);
  return path;
}

void write_output(const fs::path& path, std::string_view bytes, bool force) {
  const std::string shown = path.string();
  std::error_code ec;
  if (!force && fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
    refuse(shown, "already exists (use --force to replace it)");
  }
  // The suite's commit protocol: the content gets its name only when it is complete and on
  // disk; a new output never replaces a file that appeared meanwhile.
  try {
    pf::File file = force ? pf::File::replace_path(path) : pf::File::create_new_path(path);
    file.write(bytes);
    if (file.commit() == pf::Commit::unconfirmed) {
      // The new output replaced the old one, whole: that is done, only its durability is not.
      std::cerr << "sans: warning: " << shown
                << ": written, but the disk did not confirm that it is stored (the fsync of its"
                   " directory failed)\n";
    }
  } catch (const pf::IoError& error) {
    if (error.number() == pf::err::file_already_exists) {
      refuse(shown, "already exists (use --force to replace it)");
    }
    switch (error.number()) {
      case pf::err::disk_full:
        refuse(shown, "no space left on the device; nothing was written");
      case pf::err::path_not_found:
      case pf::err::file_not_found:
        refuse(shown, "no such directory; nothing was written");
      case pf::err::permission_denied:
        refuse(shown, "permission denied; nothing was written");
      default:
        refuse(shown, "cannot be written (error " + std::to_string(error.number()) +
                          "); nothing was written");
    }
  }
}

}  // namespace sans::companion
