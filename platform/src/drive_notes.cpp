#include "sans/platform/drive_notes.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "sans/platform/console.h"

namespace sans::platform {

void note_drive_not_ready(char letter, const std::filesystem::path& directory) {
  static std::array<bool, 26> noted{};
  // The note is the French programs' own; other users of the drives say what they like.
  if (program_name().empty() || letter < 'A' || letter > 'Z') return;
  bool& done = noted[static_cast<std::size_t>(letter - 'A')];
  if (done) return;
  done = true;
  std::error_code ec;
  const bool exists = std::filesystem::exists(directory, ec);
  const char* env = std::getenv("SANS_DRIVES");
  std::string mapping;
  if (env == nullptr) {
    mapping = "SANS_DRIVES non defini : le repertoire courant";
  } else if (*env == '\0') {
    mapping = "SANS_DRIVES vide : le repertoire courant";
  } else {
    mapping = std::string("SANS_DRIVES=") + env;
  }
  std::cerr << program_name() << ": lecteur " << letter << ": " << directory.string()
            << (exists ? " n'est pas un repertoire" : " n'existe pas") << " (" << mapping << ")\n";
}

}  // namespace sans::platform
