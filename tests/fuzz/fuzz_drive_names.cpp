// DOS names of any content, as the programs build them from what files and operators give
// (the volume and prefix of a settings file, the run text of a ring-detector run, typed mask
// names): resolved against the drives, a name never leads outside the drives directory.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path& root = sans::fuzz::drives();
  fs::create_directories(root / "D" / "data" / "Sub");
  sans::fuzz::put_file("C/DATA/ZI0500.00", "x");
  sans::fuzz::put_file("D/data/Sub/la0512", "x");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
  const sans::platform::Resolved r = sans::platform::resolve(name);
  (void)sans::platform::file_exists(name);
  if (r.error != 0 && r.error != sans::platform::err::file_not_found &&
      r.error != sans::platform::err::path_not_found &&
      r.error != sans::platform::err::disk_not_ready &&
      r.error != sans::platform::err::bad_file_name) {
    __builtin_trap();
  }
  if (r.path.empty()) return 0;
  // The path, taken as it stands, lies below the drives directory.
  const fs::path relative = r.path.lexically_normal().lexically_relative(sans::fuzz::drives());
  if (relative.empty() || *relative.begin() == "..") __builtin_trap();
  for (const fs::path& part : relative) {
    if (part == "..") __builtin_trap();
  }
  return 0;
}
