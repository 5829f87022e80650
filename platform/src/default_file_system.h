// The file system of a process that replaced none: defined by default_file_system.cpp (the
// POSIX calls) or, in a test build, by file_faults.cpp (the same behind the fault hook).
#pragma once

#include "sans/platform/file_system.h"

namespace sans::platform {

FileSystem& default_file_system();

}  // namespace sans::platform
