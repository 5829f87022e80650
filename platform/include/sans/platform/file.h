// Files named by DOS names, opened for one operation.
//
// Writing never leaves a half-written file under its final name: new content goes to a
// temporary file beside it and `commit()` puts it in place. A `File` destroyed without
// `commit()` removes what it wrote. Every failure throws IoError with the error number of
// errors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sans::platform {

class File {
 public:
  // Opens an existing file for reading.
  static File open_read(std::string_view dos_name);
  // Opens an ordinary Linux path for reading, without the drive mapping (the companion
  // command takes the paths its user types). Its name in errors is the path.
  static File open_read_path(const std::filesystem::path& path);
  // Creates a file that must not exist yet. The name is taken at once, exclusively
  // (O_CREAT|O_EXCL), so two programs racing for it cannot both have it: the loser gets
  // err::file_already_exists. The content appears under the name at commit().
  static File create_new(std::string_view dos_name);
  // Creates or replaces a file; the old content stays intact until commit().
  static File replace(std::string_view dos_name);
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

  // Finishes the file: written content is flushed and put in place under its name; a file
  // opened for reading or appending is closed.
  void commit();
  // Closes the file. Written content that was not committed is discarded.
  void close() noexcept;

  const std::string& dos_name() const { return dos_name_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Kind { none, read, create_new, replace, append };
  int fd_ = -1;
  Kind kind_ = Kind::none;
  std::string dos_name_;
  std::filesystem::path path_;       // final name
  std::filesystem::path temp_path_;  // where written content waits for commit()
  bool placeholder_ = false;         // create_new: an empty file reserves the final name

  // A closed File for the DOS name, resolved (must_exist: the file must be there).
  static File named(std::string_view dos_name, bool must_exist);
  void fail(int errno_value) const;
};

// Reads a whole file named by a DOS name into a string.
std::string read_file(std::string_view dos_name);

}  // namespace sans::platform
