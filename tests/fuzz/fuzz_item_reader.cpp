// Reading text files item by item: a sequence of text, number and line reads chosen by the
// first bytes, over the rest of the input as the file's text.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/item_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::Input in(data, size);
  const std::string ops(in.until('\n', 16));
  const std::string text(in.rest());
  sans::runtime::basic::ItemReader reader(text, "C:\\DATA\\FUZZ.TXT");
  std::size_t got = 0;
  try {
    for (int step = 0; step < 4096 && !reader.at_end(); ++step) {
      const char op = ops.empty() ? 'n' : ops[static_cast<std::size_t>(step) % ops.size()];
      switch (op % 3) {
        case 0:
          got += reader.read_text().size();
          break;
        case 1:
          (void)reader.read_number();
          break;
        default:
          got += reader.read_line().size();
          break;
      }
      if (got > text.size()) __builtin_trap();  // never more characters out than in
    }
  } catch (const sans::platform::IoError& e) {
    if (e.number() != sans::platform::err::input_past_end && e.number() != 13) __builtin_trap();
  }
  return 0;
}
