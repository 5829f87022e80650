#include "sans/platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/file_system.h"

namespace fs = std::filesystem;

namespace sans::platform {

namespace {

// ---- Named temporaries, for drop_unfinished_files() -------------------------------------

constexpr int kSlots = 16;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[4096];
};
TempSlot temp_slots[kSlots];

int register_temp(const std::string& path) noexcept {
  if (path.size() >= sizeof temp_slots[0].path) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    // Taken by the writing thread only; the flag goes up once the path is whole.
    if (temp_slots[i].used.load(std::memory_order_acquire)) continue;
    std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
    if (temp_slots[i].used.compare_exchange_strong(expected, true, std::memory_order_release))
      return i;
  }
  return -1;
}

void unregister_temp(int slot) noexcept {
  if (slot >= 0) temp_slots[slot].used.store(false, std::memory_order_release);
}

// ---- Temporaries -------------------------------------------------------------------------

constexpr std::string_view kTempMark = ".sans-";
// The mark of a temporary created under its name (unnamed files refused): it exists for an
// instant before its writer locks it.
constexpr std::string_view kCreatedMark = "new-";

// ".<leaf>.sans-<16 random hex digits>" (".sans-new-..." for one created under its name): a
// dot first, which no DOS name has, so the programs never take it for a stored file; random,
// so that two processes (even with the same process id, in two containers sharing the
// directory) never pick the same one.
std::string random_temp_leaf(const std::string& final_leaf, bool created) {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No random source: the clock's nanoseconds and the address of a local stand in; the
      // exclusive creation still refuses a name that exists.
      timespec ts{};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      const auto mix = static_cast<std::uint64_t>(ts.tv_nsec) ^
                       (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
                       reinterpret_cast<std::uintptr_t>(&ts);
      std::memcpy(bytes, &mix, sizeof bytes);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string leaf = "." + final_leaf.substr(0, 200) + std::string(kTempMark);
  if (created) leaf += kCreatedMark;
  for (unsigned char b : bytes) {
    leaf += hex[b >> 4];
    leaf += hex[b & 15];
  }
  return leaf;
}

// Whether `leaf` is a temporary of the protocol; `created` tells one created under its name.
bool is_temp_leaf(const char* leaf, bool& created) {
  const std::string_view name(leaf);
  const std::size_t mark = name.rfind(kTempMark);
  if (name.empty() || name[0] != '.' || mark == std::string_view::npos) return false;
  std::string_view digits = name.substr(mark + kTempMark.size());
  created = digits.substr(0, kCreatedMark.size()) == kCreatedMark;
  if (created) digits.remove_prefix(kCreatedMark.size());
  return digits.size() == 16 &&
         digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes the temporaries of `dir_fd` whose writer is gone: a live writer holds a lock on its
// temporary from before it has a name, so one that can be locked is stale. A temporary
// created under its name (no unnamed files) is left alone while it is younger than a few
// seconds: it exists for an instant before its writer locks it.
void remove_stale_temps(int dir_fd) noexcept {
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    bool created = false;
    if (!is_temp_leaf(entry->d_name, created)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && (!created || now - held.st_ctime > 5) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// fsync, where the file system has it: one that cannot sync a file or a directory at all
// (EINVAL, ENOTSUP) does not make every write fail.
int sync_to_disk(FileSystem& fs, int fd) {
  const int rc = fs.sync(fd);
  return rc != 0 && (errno == EINVAL || errno == EOPNOTSUPP) ? 0 : rc;
}

bool tmpfile_refused(int e) {
  return e == EOPNOTSUPP || e == EISDIR || e == EINVAL || e == ENOSYS;
}

// Where a missing directory is reported: a path that is not there is "path not found".
int open_error_number(int e) {
  return e == ENOENT ? err::path_not_found : error_number_for_errno(e);
}

Resolved resolve_or_throw(std::string_view dos_name, bool must_exist) {
  Resolved r = resolve(dos_name);
  if (r.error == err::file_not_found && !must_exist) return {0, r.path};
  if (r.error != 0) throw IoError(r.error, trim_trailing_blanks(dos_name));
  return r;
}

}  // namespace

void drop_unfinished_files() noexcept {
  for (TempSlot& slot : temp_slots) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
}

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
  if (fs::is_directory(path, ec)) throw IoError(err::path_file_access, f.dos_name_);
  f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd_ < 0) f.fail(errno);
  f.kind_ = Kind::read;
  return f;
}

// Opens the final name's directory and the unnamed file that will hold the content (or,
// where unnamed files are refused, a named temporary).
File File::start_write(File f, Kind kind) {
  if (kind == Kind::replace) {
    // A symbolic link placed instead of the file is the tree's mapping: its target is written.
    std::error_code ec;
    if (fs::is_symlink(f.path_, ec)) {
      fs::path target = fs::weakly_canonical(f.path_, ec);
      if (!ec) f.path_ = target;
    }
  }
  f.kind_ = kind;
  f.fs_ = &file_system();
  const fs::path dir = f.path_.has_parent_path() ? f.path_.parent_path() : fs::path(".");
  f.dir_fd_ = f.fs_->open_directory(dir.c_str());
  if (f.dir_fd_ < 0) throw IoError(open_error_number(errno), f.dos_name_);
  if (kind == Kind::create_new) {
    struct stat st {};
    if (::fstatat(f.dir_fd_, f.path_.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      throw IoError(err::file_already_exists, f.dos_name_);
  }
  f.fd_ = f.fs_->create_unnamed(f.dir_fd_);
  if (f.fd_ < 0) {
    const int e = errno;
    if (!tmpfile_refused(e)) throw IoError(open_error_number(e), f.dos_name_);
    f.give_temp_name();
  } else if (kind == Kind::replace) {
    // It will have a name for an instant before the rename: locked from now on, so that it is
    // never taken for stale while this program lives.
    ::flock(f.fd_, LOCK_EX | LOCK_NB);
  }
  return f;
}

// Gives the content a random dot-name in the directory: the unnamed file is linked to it, or,
// when the file is not open yet (unnamed files refused) or cannot be linked (no /proc and no
// privilege for AT_EMPTY_PATH), a new file is created under it, holding what was written.
void File::give_temp_name() {
  bool unnamed = fd_ >= 0;
  remove_stale_temps(dir_fd_);
  for (int attempt = 0;; ++attempt) {
    std::string leaf = random_temp_leaf(path_.filename().string(), !unnamed);
    int rc;
    if (unnamed) {
      rc = fs_->link_unnamed(fd_, dir_fd_, leaf.c_str());
      if (rc != 0 && (errno == ENOENT || errno == EPERM)) {
        unnamed = false;
        --attempt;
        continue;
      }
    } else {
      rc = fs_->create_named(dir_fd_, leaf.c_str());
      if (rc >= 0) {
        ::flock(rc, LOCK_EX | LOCK_NB);
        temp_leaf_ = leaf;
        temp_slot_ = register_temp((path_.parent_path() / leaf).string());
        const int old_fd = fd_;
        fd_ = rc;
        if (old_fd >= 0) {
          // What was written to the unnamed file moves into the named one.
          try {
            char buffer[65536];
            off_t offset = 0;
            for (;;) {
              const ssize_t n = ::pread(old_fd, buffer, sizeof buffer, offset);
              if (n < 0 && errno == EINTR) continue;
              if (n < 0) fail(errno);
              if (n == 0) break;
              write(buffer, static_cast<std::size_t>(n));
              offset += n;
            }
            if (sync_to_disk(*fs_, fd_) != 0) fail(errno);
          } catch (...) {
            fs_->close(old_fd);
            close();
            throw;
          }
          fs_->close(old_fd);
        }
        return;
      }
    }
    if (rc >= 0) {
      temp_leaf_ = leaf;
      temp_slot_ = register_temp((path_.parent_path() / leaf).string());
      return;
    }
    const int e = errno;
    if (e == EEXIST && attempt < 100) continue;
    close();
    throw IoError(open_error_number(e), dos_name_);
  }
}

File File::create_new(std::string_view dos_name) {
  const Resolved r = resolve(dos_name);
  const std::string_view shown = trim_trailing_blanks(dos_name);
  // A name that exists in any letter case is taken.
  if (r.error == 0) throw IoError(err::file_already_exists, shown);
  if (r.error != err::file_not_found) throw IoError(r.error, shown);
  File f;
  f.dos_name_ = std::string(shown);
  f.path_ = r.path;
  return start_write(std::move(f), Kind::create_new);
}

File File::create_new_path(const fs::path& path) {
  File f;
  f.dos_name_ = path.string();
  f.path_ = path;
  return start_write(std::move(f), Kind::create_new);
}

File File::replace(std::string_view dos_name) {
  return start_write(named(dos_name, false), Kind::replace);
}

File File::replace_path(const fs::path& path) {
  File f;
  f.dos_name_ = path.string();
  f.path_ = path;
  return start_write(std::move(f), Kind::replace);
}

File File::append_path(const fs::path& path) {
  File f;
  f.dos_name_ = path.string();
  f.path_ = path;
  f.fs_ = &file_system();
  f.fd_ = f.fs_->open_append(path.c_str());
  if (f.fd_ < 0) f.fail(errno);
  f.kind_ = Kind::append;
  return f;
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      dir_fd_(other.dir_fd_),
      kind_(other.kind_),
      fs_(other.fs_),
      dos_name_(std::move(other.dos_name_)),
      path_(std::move(other.path_)),
      temp_leaf_(std::move(other.temp_leaf_)),
      temp_slot_(other.temp_slot_) {
  other.fd_ = -1;
  other.dir_fd_ = -1;
  other.kind_ = Kind::none;
  other.temp_leaf_.clear();
  other.temp_slot_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    dir_fd_ = other.dir_fd_;
    kind_ = other.kind_;
    fs_ = other.fs_;
    dos_name_ = std::move(other.dos_name_);
    path_ = std::move(other.path_);
    temp_leaf_ = std::move(other.temp_leaf_);
    temp_slot_ = other.temp_slot_;
    other.fd_ = -1;
    other.dir_fd_ = -1;
    other.kind_ = Kind::none;
    other.temp_leaf_.clear();
    other.temp_slot_ = -1;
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
    ssize_t n = fs_->write(fd_, in + done, size - done);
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

Commit File::commit() {
  if (fd_ < 0) return Commit::stored;
  if (kind_ != Kind::create_new && kind_ != Kind::replace) {
    // Closing an appended file is a writing operation (the printer file): a failure there is
    // reported.
    const int rc = kind_ == Kind::append ? fs_->close(fd_) : ::close(fd_);
    const int e = rc != 0 && errno != EINTR ? errno : 0;
    fd_ = -1;
    kind_ = Kind::none;
    if (e != 0) fail(e);
    return Commit::stored;
  }
  if (sync_to_disk(*fs_, fd_) != 0) fail_commit(errno, 0);
  const Commit outcome = kind_ == Kind::create_new ? commit_new() : commit_replace();
  // The content is in place: a failing close cannot lose it.
  release();
  return outcome;
}

// Any failure before the content has its name drops it: the name is left as it was.
void File::fail_commit(int errno_value, int number) {
  drop_temp();
  release();
  throw IoError(number != 0 ? number : error_number_for_errno(errno_value), dos_name_);
}

Commit File::commit_new() {
  const std::string leaf = path_.filename().string();
  // A spelling of the name in another letter case taken meanwhile counts as the name.
  if (!dos_name_.empty() && path_ != fs::path(dos_name_)) {
    const Resolved r = resolve(dos_name_);
    if (r.error == 0) fail_commit(EEXIST, err::file_already_exists);
  }
  int rc = -1;
  if (temp_leaf_.empty()) {
    rc = fs_->link_unnamed(fd_, dir_fd_, leaf.c_str());
    if (rc != 0 && (errno == ENOENT || errno == EPERM)) {
      // Neither way of linking an unnamed file works here: through a named temporary.
      give_temp_name();
    }
  }
  if (!temp_leaf_.empty()) {
    rc = fs_->rename_exclusive(dir_fd_, temp_leaf_.c_str(), leaf.c_str());
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No exclusive rename on this file system: an exclusive link, then the temporary goes.
      rc = fs_->link(dir_fd_, temp_leaf_.c_str(), leaf.c_str());
      if (rc == 0) fs_->unlink(dir_fd_, temp_leaf_.c_str());
    }
    if (rc == 0) {
      unregister_temp(temp_slot_);
      temp_slot_ = -1;
      temp_leaf_.clear();
    }
  }
  if (rc != 0) fail_commit(errno, errno == EEXIST ? err::file_already_exists : 0);
  if (sync_to_disk(*fs_, dir_fd_) != 0) {
    // Not known to be on the disk: the new name is taken back (the name is absent, as it
    // was), the failure reported.
    const int e = errno;
    fs_->unlink(dir_fd_, leaf.c_str());
    fail_commit(e, 0);
  }
  return Commit::stored;
}

Commit File::commit_replace() {
  const std::string leaf = path_.filename().string();
  if (temp_leaf_.empty()) give_temp_name();
  if (fs_->rename(dir_fd_, temp_leaf_.c_str(), leaf.c_str()) != 0) fail_commit(errno, 0);
  unregister_temp(temp_slot_);
  temp_slot_ = -1;
  temp_leaf_.clear();
  // The old content is gone and the new one in place, whole: a failing directory fsync
  // cannot take that back, it only leaves the rename's durability unconfirmed.
  if (sync_to_disk(*fs_, dir_fd_) != 0) return Commit::unconfirmed;
  return Commit::stored;
}

// Removes the named temporary, when there is one.
void File::drop_temp() noexcept {
  if (!temp_leaf_.empty() && dir_fd_ >= 0) fs_->unlink(dir_fd_, temp_leaf_.c_str());
  unregister_temp(temp_slot_);
  temp_slot_ = -1;
  temp_leaf_.clear();
}

void File::release() noexcept {
  // Written files and their directories were opened through the file system of the writer.
  FileSystem& through = fs_ != nullptr ? *fs_ : posix_file_system();
  if (fd_ >= 0) through.close(fd_);
  if (dir_fd_ >= 0) through.close(dir_fd_);
  fd_ = -1;
  dir_fd_ = -1;
  kind_ = Kind::none;
}

void File::close() noexcept {
  drop_temp();
  release();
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
