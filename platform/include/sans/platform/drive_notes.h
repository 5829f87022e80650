// The note on standard error that explains a drive that is not ready.
#pragma once

#include <filesystem>

namespace sans::platform {

// The first time drive `letter` is found not ready, writes one line on standard error naming
// the directory that was looked for and how SANS_DRIVES maps it, e.g.
//   rondelb: lecteur C: /home/op/sans/C n'existe pas (SANS_DRIVES=/home/op/sans)
// The screen keeps the system's own messages. Only inside run_program() (the six programs).
void note_drive_not_ready(char letter, const std::filesystem::path& directory);

}  // namespace sans::platform
