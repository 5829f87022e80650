#include "sans/companion/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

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
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The content goes to an unnamed file in the output's directory, and gets its name only
  // when it is complete and on disk; a random private name where unnamed files are refused.
  fs::path temp;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::random_device seed;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
      temp = dir / (".sans-" + std::to_string(seed()) + ".tmp");
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) refuse(shown, std::strerror(errno));
  auto fail = [&](int e) {
    ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    refuse(shown, std::strerror(e));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (temp.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (force) {
      // linkat cannot replace: link under a private name, then rename over the old file.
      std::random_device seed;
      temp = dir / (".sans-" + std::to_string(seed()) + ".tmp");
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int e = errno;
        temp.clear();
        fail(e);
      }
    } else if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int e = errno;
      if (e == EEXIST) {
        ::close(fd);
        refuse(shown, "already exists (use --force to replace it)");
      }
      fail(e);
    }
  }
  if (!temp.empty()) {
    int rc = force ? ::rename(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str());
    if (rc != 0) {
      int e = errno;
      if (e == EEXIST) {
        ::close(fd);
        ::unlink(temp.c_str());
        refuse(shown, "already exists (use --force to replace it)");
      }
      fail(e);
    }
    if (!force) ::unlink(temp.c_str());
  }
  ::close(fd);
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

}  // namespace sans::companion
