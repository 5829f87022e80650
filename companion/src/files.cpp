#include "sans/companion/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
  throw Refused(shown_name(name) + ": " + std::string(reason));
}

std::string reason_for(int number) {
  switch (number) {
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
      return "cannot be read (error " + std::to_string(number) + ")";
  }
}

// Why a path cannot be taken, from the errno of stat or open.
std::string reason_for_errno(int e, const fs::path& path) {
  switch (e) {
    case ENOENT: {
      std::error_code ec;
      const fs::path parent = path.parent_path();
      return parent.empty() || fs::is_directory(parent, ec) ? "no such file" : "no such directory";
    }
    case ELOOP:
      return "a loop of symbolic links (no file at its end)";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case ENAMETOOLONG:
      return "the name is too long";
    default:
      return std::string("cannot be opened (") + std::strerror(e) + ")";
  }
}

const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The checks of an input's kind and size on its status.
void check_input_status(std::string_view name, const struct stat& st, std::uintmax_t largest) {
  if (S_ISDIR(st.st_mode)) refuse(name, "is a directory");
  if (!S_ISREG(st.st_mode)) {
    refuse(name, std::string(kind_of(st.st_mode)) + ", not a regular file: only files are read");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > largest) {
    refuse(name, std::to_string(st.st_size) + " bytes: larger than any file of the suite");
  }
}

// Fixed file descriptors the command must never write over: its standard streams.
const char* standard_stream_named(const struct stat& st) {
  static constexpr std::array<const char*, 3> kNames = {"standard input", "standard output",
                                                        "standard error"};
  for (int fd = 0; fd < 3; ++fd) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) {
      return kNames[static_cast<std::size_t>(fd)];
    }
  }
  return nullptr;
}

// Appends the code point as UTF-8.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Code page 437, characters 128 ... 255, as Unicode code points.
constexpr std::array<unsigned short, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

bool is_dos_name(std::string_view name) {
  return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) &&
         name[1] == ':' && name[2] == '\\';
}

fs::path input_path(std::string_view name) {
  if (!is_dos_name(name)) return fs::path(std::string(name));
  return pf::resolve(name).path;
}

pf::File open_input(std::string_view name, std::uintmax_t largest) {
  fs::path path;
  if (is_dos_name(name)) {
    const pf::Resolved r = pf::resolve(name);
    if (r.error != 0) refuse(name, reason_for(r.error));
    path = r.path;
  } else {
    path = fs::path(std::string(name));
  }
  if (path.empty()) refuse(name, "no such file");
  // What the name stands for is looked at before it is opened (a device may act on being
  // opened), then again on the open file, which is opened without waiting (a pipe with no
  // writer would block for ever) and is the one read: a name replaced meanwhile changes
  // nothing.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) refuse(name, reason_for_errno(errno, path));
  check_input_status(name, st, largest);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) refuse(name, reason_for_errno(errno, path));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int e = errno;
    ::close(fd);
    refuse(name, reason_for_errno(e, path));
  }
  try {
    check_input_status(name, opened, largest);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // The suite's file layer reads it, through the descriptor already checked; where /proc is
  // not mounted, through its name.
  pf::File file;
  try {
    file = pf::File::open_read_path("/proc/self/fd/" + std::to_string(fd));
  } catch (const pf::IoError&) {
    try {
      file = pf::File::open_read_path(path);
    } catch (const pf::IoError& error) {
      ::close(fd);
      refuse(name, reason_for(error.number()));
    }
  }
  ::close(fd);
  return file;
}

void read_input_pieces(std::string_view name, std::uintmax_t largest,
                       const std::function<void(const char*, std::size_t)>& piece) {
  pf::File file = open_input(name, largest);
  std::uintmax_t read = 0;
  std::array<char, 65536> buffer{};
  try {
    while (std::size_t n = file.read(buffer.data(), buffer.size())) {
      read += n;
      // A file that grows while it is read is not read past the largest size.
      if (read > largest) refuse(name, "larger than any file of the suite (it grows while it is read)");
      piece(buffer.data(), n);
    }
  } catch (const pf::IoError& error) {
    refuse(name, reason_for(error.number()));
  }
  file.close();
}

std::string read_input(std::string_view name) {
  std::string bytes;
  read_input_pieces(name, kLargestInput,
                    [&](const char* piece, std::size_t n) { bytes.append(piece, n); });
  return bytes;
}

fs::path output_beside(std::string_view input, std::string_view suffix) {
  fs::path path = input_path(input);
  path += std::string(suffix);
  return path;
}

std::string empty_output_name(const std::string& value) {
  return value.empty() ? "an output file needs a name (-o '' names none)" : std::string();
}

void write_output(const fs::path& path, std::string_view bytes, bool force,
                  const std::vector<std::string>& inputs) {
  const std::string shown = path.string();
  if (shown.empty()) refuse(shown, "an output file needs a name");
  // An output is a regular file or nothing: whatever the name stands for, through any links,
  // is looked at first, and a device, a pipe, a socket, an input of the command or one of its
  // standard streams is never replaced, with or without --force.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) refuse(shown, "is a directory; nothing was written");
    if (!S_ISREG(st.st_mode)) {
      refuse(shown, std::string(kind_of(st.st_mode)) +
                        " (or a link to one): an output is only ever written as a regular "
                        "file, and this one is never replaced; nothing was written");
    }
    for (const std::string& input : inputs) {
      struct stat in {};
      if (::stat(input_path(input).c_str(), &in) == 0 && in.st_dev == st.st_dev &&
          in.st_ino == st.st_ino) {
        refuse(shown, "is the input " + shown_name(input) +
                          " itself (by its name or a link): an input is never replaced by an "
                          "output; nothing was written");
      }
    }
    if (const char* stream = standard_stream_named(st)) {
      refuse(shown, std::string("is the command's own ") + stream +
                        ", never replaced by an output; nothing was written");
    }
  } else if (errno == ELOOP) {
    refuse(shown, "a loop of symbolic links; nothing was written");
  }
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

std::string cp437_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      append_utf8(out, kCp437[u - 0x80]);
    } else if (u < 0x20 || u == 0x7F) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto u = static_cast<unsigned char>(name[i]);
    const std::size_t length = utf8_length(name, i);
    if (length == 0 || u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace sans::companion
