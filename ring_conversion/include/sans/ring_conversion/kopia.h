// The dialogue of kopia: volumes, run ranges, and the conversion of each run of a range into
// a spectrum file under the first free extension, with one error recovery decided by the
// error number.
#pragma once

#include <optional>
#include <string>

#include "sans/platform/errors.h"
#include "sans/runtime/basic/screen.h"

namespace sans::ring_conversion {

class Kopia {
 public:
  explicit Kopia(runtime::basic::Screen& screen) : screen_(screen) {}

  // The whole program: returns at the "-" answer; a fatal file error ends it with
  // StopProgram (status 1) after its message.
  void run();

 private:
  struct RunRange {
    int first = 0;
    double last = 0;
  };
  // What the recovery decides after a failed statement of one run.
  enum class After { next_run, back_to_range };

  runtime::basic::Screen& screen_;
  std::string input_volume_ = "E";
  std::string output_volume_ = "A";
  // Set while free extension numbers are searched: a missing file is then a free name.
  bool searching_ = false;

  void ask_volumes();
  std::string ask_volume(const std::string& prompt, const std::string& current);
  std::optional<RunRange> ask_run_range();
  After convert_run(int run);
  // True when a spectrum of that DOS name exists already (a missing file is a free name).
  bool name_taken(const std::string& dos_name);
  After recover(const platform::IoError& error, int run);
  [[noreturn]] void fatal(int error_number);
};

}  // namespace sans::ring_conversion
