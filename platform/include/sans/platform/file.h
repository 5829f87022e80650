// Files named by DOS names (or by Linux paths), opened for one operation.
//
// Every written file goes through one commit protocol, so that a stored file is whole or
// absent whatever happens to the program (a kill by any signal, a full disk, an I/O error):
//   - the content is written to an unnamed file in the final name's directory (O_TMPFILE),
//     which no other program can see or take; where the file system refuses unnamed files, to
//     a randomly named dot-file created exclusively (never derived from the process id);
//   - commit() flushes it to the disk (fsync), then gives it its final name: a new file by an
//     exclusive link (a name taken meanwhile is never overwritten: commit() throws
//     err::file_already_exists and drops the content), a replaced file by a rename over the
//     old one; the directory is then flushed too;
//   - a File destroyed or closed without commit(), or whose commit() threw, leaves nothing.
//   - a replaced file whose directory cannot be flushed after its rename is in place, whole:
//     commit() does not throw then (the old content is gone, nothing can be taken back) but
//     returns Commit::unconfirmed, for the caller to tell. A new file whose directory cannot
//     be flushed loses its name again, and commit() throws.
// The system calls go through the FileSystem of file_system.h.
// A dot-file of the protocol exists only for a replaced file between its link and its rename
// (or on a file system without unnamed files); it is locked while its writer lives, and one
// found unlocked is stale and removed by the next writer in that directory.
//
// Every failure throws IoError with the error number of errors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sans::platform {

class FileSystem;

// What commit() did with the content.
enum class Commit {
  stored,       // under its name and on the disk (or, for a file read or appended, closed)
  unconfirmed,  // a replaced file: under its name, whole, its directory's fsync failed
};

class File {
 public:
  // Opens an existing file for reading.
  static File open_read(std::string_view dos_name);
  // Opens an ordinary Linux path for reading (no drive mapping).
  static File open_read_path(const std::filesystem::path& path);
  // Writes a file that must not exist: a name that exists now (in any letter case) gives
  // err::file_already_exists at once, one taken while the content is written gives it at
  // commit(). The content appears under the name, whole, at commit().
  static File create_new(std::string_view dos_name);
  static File create_new_path(const std::filesystem::path& path);
  // Creates or replaces a file; the old content stays intact until commit() renames the new
  // one over it. A symbolic link in place of the file is followed: its target is replaced.
  static File replace(std::string_view dos_name);
  static File replace_path(const std::filesystem::path& path);
  // Opens a Linux path for appending (the printer file), creating it when missing.
  static File append_path(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }
  // Reads up to `size` bytes at the current position; returns the count, 0 at the end.
  std::size_t read(void* buffer, std::size_t size);
  // Reads up to `size` bytes at `offset` without moving the position.
  std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  void seek(std::uint64_t offset);
  std::uint64_t size() const;

  // Finishes the file: written content is made durable and put in place under its name; a
  // file opened for reading or appending is closed. On failure the written content is
  // dropped (nothing appears under the name) and IoError is thrown; Commit::unconfirmed as
  // above.
  Commit commit();
  // Closes the file. Written content that was not committed is discarded.
  void close() noexcept;

  const std::string& dos_name() const { return dos_name_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Kind { none, read, create_new, replace, append };
  int fd_ = -1;
  int dir_fd_ = -1;  // the final name's directory, for the temporary, the link and its fsync
  Kind kind_ = Kind::none;
  FileSystem* fs_ = nullptr;  // the system calls of a written file
  std::string dos_name_;
  std::filesystem::path path_;  // final name
  std::string temp_leaf_;       // a named temporary in dir_fd_ ("" while the file is unnamed)
  int temp_slot_ = -1;          // its entry for drop_unfinished_files()

  static File named(std::string_view dos_name, bool must_exist);
  static File start_write(File f, Kind kind);
  void fail(int errno_value) const;
  void give_temp_name();
  // The two ways of giving a synced content its name: a new file's exclusive link, a replaced
  // file's rename; and the failure of either before the content has its name.
  Commit commit_new();
  Commit commit_replace();
  [[noreturn]] void fail_commit(int errno_value, int number);
  void drop_temp() noexcept;
  void release() noexcept;
};

// Reads a whole file named by a DOS name into a string.
std::string read_file(std::string_view dos_name);

// Removes the named temporaries of the files this process is writing. Async-signal-safe: for
// a signal handler that ends the program, so that not even a dot-file is left behind.
void drop_unfinished_files() noexcept;

}  // namespace sans::platform
