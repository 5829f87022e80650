// The system calls of the commit protocol (file.h), behind one interface: the POSIX calls in
// the programs, and in the tests an implementation that records the calls or fails them, so
// that a test can tell which calls a writer made, in which order, and what a machine that
// stopped at any moment would hold on its disk.
//
// Each function returns what the system call it stands for returns (-1 with errno set on
// failure). Descriptors are ordinary file descriptors in every implementation.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sans::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(path, O_RDONLY | O_DIRECTORY): the directory of a final name.
  virtual int open_directory(const char* path) = 0;
  // openat(dir_fd, ".", O_TMPFILE | O_RDWR): an unnamed file in the directory.
  virtual int create_unnamed(int dir_fd) = 0;
  // openat(dir_fd, leaf, O_WRONLY | O_CREAT | O_EXCL): a new named file.
  virtual int create_named(int dir_fd, const char* leaf) = 0;
  // open(path, O_WRONLY | O_CREAT | O_APPEND): a file written at its end (the printer file).
  virtual int open_append(const char* path) = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  // fsync, of a written file or of a directory.
  virtual int sync(int fd) = 0;
  // linkat of the unnamed file `fd` as `leaf` of `dir_fd` (through /proc, or AT_EMPTY_PATH).
  virtual int link_unnamed(int fd, int dir_fd, const char* leaf) = 0;
  // linkat(dir_fd, from, dir_fd, to): a second name, refused when `to` exists.
  virtual int link(int dir_fd, const char* from, const char* to) = 0;
  // renameat2(..., RENAME_NOREPLACE): refused when `to` exists.
  virtual int rename_exclusive(int dir_fd, const char* from, const char* to) = 0;
  // renameat: `to` replaced when it exists.
  virtual int rename(int dir_fd, const char* from, const char* to) = 0;
  virtual int unlink(int dir_fd, const char* leaf) = 0;
  virtual int close(int fd) = 0;
};

// The POSIX calls themselves.
FileSystem& posix_file_system();

// The file system the writers of this process use: the POSIX one, or, in a test build, the
// POSIX one behind the fault hook of the reliability tests.
FileSystem& file_system();

// Makes the writers opened from now on use `replacement` (a test's own implementation) until
// the object goes; a writer keeps the file system it was opened with.
class UseFileSystem {
 public:
  explicit UseFileSystem(FileSystem& replacement);
  ~UseFileSystem();
  UseFileSystem(const UseFileSystem&) = delete;
  UseFileSystem& operator=(const UseFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace sans::platform
