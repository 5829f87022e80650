// Typed number lines: SFENRN reading lines from the console (SFCHAN splitting them, SFENTN
// converting each token), and SFENTN on a raw 21-character token.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "sans/platform/console.h"
#include "sans/runtime/fortran/number_entry.h"

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void check_count(const sans::runtime::fortran::ValueArray& x) {
  const float count = x[39];
  if (!(count >= 0 && count <= 40 && count == std::floor(count))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One token of 21 characters straight into SFENTN.
  std::array<char, 21> token;
  token.fill(' ');
  std::memcpy(token.data(), data, size < token.size() ? size : token.size());
  float v = 0;
  int status = -1;
  sans::runtime::fortran::SFENTN(2, token, v, status);
  if (status < 0 || status > 3) __builtin_trap();

  // The whole input as typed lines.
  static NullBuffer null_buffer;
  static std::ostream out(&null_buffer);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  sans::platform::Console console(in, out, false);
  try {
    for (int lines = 0; lines < 64; ++lines) {
      sans::runtime::fortran::ValueArray x;
      x.fill(-7.0f);
      if (!sans::runtime::fortran::SFENRN(console, 0, x)) break;
      check_count(x);
    }
  } catch (const sans::platform::EndOfInput&) {
  }
  return 0;
}
