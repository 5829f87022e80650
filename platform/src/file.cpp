#include "sans/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"

namespace fs = std::filesystem;

namespace sans::platform {

namespace {

std::atomic<unsigned> temp_counter{0};

// A temporary name beside `final_path`; it starts with a dot, which no DOS name does, so the
// programs never see it.
fs::path temp_beside(const fs::path& final_path) {
  std::string leaf = "." + final_path.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                     "-" + std::to_string(temp_counter.fetch_add(1));
  return final_path.parent_path() / leaf;
}

Resolved resolve_or_throw(std::string_view dos_name, bool must_exist) {
  Resolved r = resolve(dos_name);
  if (r.error == err::file_not_found && !must_exist) return {0, r.path};
  if (r.error != 0) throw IoError(r.error, trim_trailing_blanks(dos_name));
  return r;
}

int open_temp(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

}  // namespace

void File::fail(int errno_value) const {
  throw IoError(error_number_for_errno(errno_value), dos_name_);
}

File File::named(std::string_view dos_name, bool must_exist) {
  Resolved r = resolve_or_throw(dos_name, must_exist);
  File f;
  f.dos_name_ = std::string(trim_trailing_blanks(dos_name));
  f.path_ = r.path;
  return f;
}

File File::open_read(std::string_view dos_name) {
  File f = named(dos_name, true);
  std::error_code ec;
  if (fs::is_directory(f.path_, ec)) throw IoError(err::path_file_access, f.dos_name_);
  f.fd_ = ::open(f.path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd_ < 0) f.fail(errno);
  f.kind_ = Kind::read;
  return f;
}

File File::open_read_path(const fs::path& path) {
  File f;
  f.dos_name_ = path.string();
  f.path_ = path;
  std::error_code ec;
  if (fs::is_directory(f.path_, ec)) throw IoError(err::path_file_access, f.dos_name_);
  f.fd_ = ::open(f.path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd_ < 0) f.fail(errno);
  f.kind_ = Kind::read;
  return f;
}

File File::create_new(std::string_view dos_name) {
  File f = named(dos_name, false);
  int placeholder = ::open(f.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (placeholder < 0) f.fail(errno);
  ::close(placeholder);
  f.placeholder_ = true;
  f.kind_ = Kind::create_new;
  f.temp_path_ = temp_beside(f.path_);
  f.fd_ = open_temp(f.temp_path_);
  if (f.fd_ < 0) {
    int e = errno;
    f.close();
    f.fail(e);
  }
  return f;
}

File File::replace(std::string_view dos_name) {
  File f = named(dos_name, false);
  f.kind_ = Kind::replace;
  f.temp_path_ = temp_beside(f.path_);
  f.fd_ = open_temp(f.temp_path_);
  if (f.fd_ < 0) f.fail(errno);
  return f;
}

File File::append_path(const fs::path& path) {
  File f;
  f.dos_name_ = path.string();
  f.path_ = path;
  f.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (f.fd_ < 0) f.fail(errno);
  f.kind_ = Kind::append;
  return f;
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      kind_(other.kind_),
      dos_name_(std::move(other.dos_name_)),
      path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      placeholder_(other.placeholder_) {
  other.fd_ = -1;
  other.kind_ = Kind::none;
  other.placeholder_ = false;
  other.temp_path_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    kind_ = other.kind_;
    dos_name_ = std::move(other.dos_name_);
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
    placeholder_ = other.placeholder_;
    other.fd_ = -1;
    other.kind_ = Kind::none;
    other.placeholder_ = false;
    other.temp_path_.clear();
  }
  return *this;
}

File::~File() {
  close();
}

std::size_t File::read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void File::write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void File::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno);
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void File::commit() {
  if (fd_ < 0) return;
  if (kind_ == Kind::create_new || kind_ == Kind::replace) {
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail(errno);
    }
    fd_ = -1;
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) fail(errno);
    temp_path_.clear();
    placeholder_ = false;
    kind_ = Kind::none;
    return;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  kind_ = Kind::none;
  if (rc != 0) fail(errno);
}

void File::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  if (placeholder_) ::unlink(path_.c_str());
  placeholder_ = false;
  kind_ = Kind::none;
}

std::string read_file(std::string_view dos_name) {
  File f = File::open_read(dos_name);
  std::string text;
  char buffer[65536];
  while (std::size_t n = f.read(buffer, sizeof buffer)) text.append(buffer, n);
  f.close();
  return text;
}

}  // namespace sans::platform
