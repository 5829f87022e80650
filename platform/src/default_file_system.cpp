#include "default_file_system.h"

namespace sans::platform {

FileSystem& default_file_system() {
  return posix_file_system();
}

}  // namespace sans::platform
