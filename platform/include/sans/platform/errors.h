// Error numbers of the file and device layer, and the exceptions that carry them.
//
// The later programs (corrix, grafel, kopia) decide their error recovery by these numbers; the
// earlier ones let an uncaught error end the program with the report of the I/O layer.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sans::platform {

// The numbers the programs' recovery tables test for.
namespace err {
inline constexpr int division_by_zero = 11;
inline constexpr int file_not_found = 53;
inline constexpr int file_already_exists = 58;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access = 75;
inline constexpr int path_not_found = 76;
}  // namespace err

// Maps an errno value of a disk file operation onto the error numbers above.
int error_number_for_errno(int errno_value);

// A short French text for an error number ("fichier introuvable", ...).
std::string_view error_text(int number);

// A failed file or device operation. `number()` is one of the numbers above.
class IoError : public std::runtime_error {
 public:
  IoError(int number, std::string_view dos_name);
  IoError(int number, std::string_view dos_name, std::string_view detail);
  int number() const { return number_; }
  const std::string& name() const { return name_; }

 private:
  int number_;
  std::string name_;
};

// Thrown where a later program divides by zero; carries error number 11.
class DivisionByZero : public IoError {
 public:
  DivisionByZero() : IoError(err::division_by_zero, "") {}
};

// Checked division for the later programs: throws DivisionByZero instead of producing an infinity.
template <typename T>
T checked_divide(T numerator, T denominator) {
  if (denominator == T(0)) throw DivisionByZero();
  return numerator / denominator;
}

}  // namespace sans::platform
