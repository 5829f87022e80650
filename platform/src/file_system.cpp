/*
 * Supplies the system calls that written files go through, and chooses which implementation
 * receives them. A File asks file_system() once when it is opened for writing and keeps that
 * pointer, so a later replacement affects only files opened afterwards. Failures come back as a
 * negative result with errno set, which the callers inspect to pick a fallback.
 */
#include "sans/platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "default_file_system.h"

namespace sans::platform {

namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int open_directory(const char* path) override {
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  int create_unnamed(int dir_fd) override {
    // Read access is needed too: the content is read back when it must be copied into a named
    // temporary. Without O_EXCL the file can still be linked to a name later.
    return ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  }
  int create_named(int dir_fd, const char* leaf) override {
    // O_EXCL turns a name collision into EEXIST, on which the caller draws another random name.
    return ::openat(dir_fd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  int open_append(const char* path) override {
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
  int sync(int fd) override { return ::fsync(fd); }
  int link_unnamed(int fd, int dir_fd, const char* leaf) override {
    // Through /proc, or by the descriptor itself (AT_EMPTY_PATH) where /proc is not mounted.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be the
    // source, not the open file.
    int r = ::linkat(AT_FDCWD, proc.c_str(), dir_fd, leaf, AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) r = ::linkat(fd, "", dir_fd, leaf, AT_EMPTY_PATH);
    return r;
  }
  int link(int dir_fd, const char* from, const char* to) override {
    return ::linkat(dir_fd, from, dir_fd, to, 0);
  }
  int rename_exclusive(int dir_fd, const char* from, const char* to) override {
    // An existing target gives EEXIST instead of being overwritten.
    return ::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE);
  }
  int rename(int dir_fd, const char* from, const char* to) override {
    return ::renameat(dir_fd, from, dir_fd, to);
  }
  int unlink(int dir_fd, const char* leaf) override { return ::unlinkat(dir_fd, leaf, 0); }
  int close(int fd) override { return ::close(fd); }
};

std::atomic<FileSystem*> replaced{nullptr};

}  // namespace

FileSystem& posix_file_system() {
  static PosixFileSystem posix;
  return posix;
}

FileSystem& file_system() {
  FileSystem* chosen = replaced.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : default_file_system();
}

// The exchange saves the previous choice, so nested replacements must end in reverse order.
UseFileSystem::UseFileSystem(FileSystem& replacement)
    : previous_(replaced.exchange(&replacement, std::memory_order_acq_rel)) {}

UseFileSystem::~UseFileSystem() {
  replaced.store(previous_, std::memory_order_release);
}

}  // namespace sans::platform
