#include "sans/platform/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "sans/platform/drive_notes.h"
#include "sans/platform/errors.h"

namespace fs = std::filesystem;

namespace sans::platform {

fs::path drives_root() {
  const char* env = std::getenv("SANS_DRIVES");
  std::error_code ec;
  if (env != nullptr && *env != '\0') return fs::absolute(fs::path(env), ec);
  return fs::current_path(ec);
}

std::string_view trim_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Linux refuses a name component longer than this many bytes.
constexpr std::size_t kMaxComponent = 255;

bool bad_component(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponent) return true;
  return std::any_of(part.begin(), part.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || u < 0x20 || u == 0x7F;
  });
}

// For each byte, the bytes equal to it ignoring case (itself first).
struct CaseClasses {
  std::vector<char> of[256];
  CaseClasses() {
    for (int c = 0; c < 256; ++c) {
      of[c].push_back(static_cast<char>(c));
      for (int b = 0; b < 256; ++b) {
        if (b != c && std::toupper(b) == std::toupper(c)) of[c].push_back(static_cast<char>(b));
      }
    }
  }
};

// The spellings of `name` that equal it ignoring case, when there are at most kMaxSpellings
// of them: every byte b with toupper(b) == toupper(c) may stand at a position holding c.
// nullopt when there are more, or when one would hold '/' or NUL. The count is known before
// any spelling is built, so a long name costs one pass over it.
constexpr std::size_t kMaxSpellings = 64;
std::optional<std::vector<std::string>> spellings(std::string_view name) {
  static const CaseClasses classes;
  std::size_t count = 1;
  for (char c : name) {
    const std::vector<char>& options = classes.of[static_cast<unsigned char>(c)];
    count *= options.size();
    if (count > kMaxSpellings) return std::nullopt;
    for (char option : options) {
      if (option == '/' || option == '\0') return std::nullopt;
    }
  }
  std::vector<std::string> out(count, std::string(name));
  std::size_t stride = 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::vector<char>& options = classes.of[static_cast<unsigned char>(name[i])];
    if (options.size() == 1) continue;
    for (std::size_t k = 0; k < count; ++k) out[k][i] = options[(k / stride) % options.size()];
    stride *= options.size();
  }
  return out;
}

// The entries of `dir` equal to `name` ignoring case, found by listing the directory.
std::vector<std::string> matches_by_listing(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equal_ignoring_case(entry, name)) matches.push_back(entry);
  }
  return matches;
}

// The same entries, found by testing each spelling of `name` (a name such as ZI0500.00 has
// four), which costs a few lookups instead of reading a directory of hundreds of runs. nullopt
// when the name has too many spellings or a lookup fails otherwise than for a missing entry;
// the directory is then listed.
std::optional<std::vector<std::string>> matches_by_spelling(const fs::path& dir,
                                                            std::string_view name) {
  std::optional<std::vector<std::string>> candidates = spellings(name);
  if (!candidates) return std::nullopt;
  std::vector<std::string> matches;
  const std::string prefix = dir.string() + "/";
  for (std::string& candidate : *candidates) {
    struct stat st {};
    if (::lstat((prefix + candidate).c_str(), &st) == 0) {
      matches.push_back(std::move(candidate));
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return std::nullopt;
    }
  }
  return matches;
}

// Finds the entry of `dir` named `name`, the exact spelling first, then ignoring case (the
// first match in sorted order, so that the choice does not depend on the directory order).
std::optional<fs::path> find_entry(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path exact = dir / std::string(name);
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::optional<std::vector<std::string>> by_spelling = matches_by_spelling(dir, name);
  std::vector<std::string> matches =
      by_spelling ? std::move(*by_spelling) : matches_by_listing(dir, name);
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return dir / matches.front();
}

}  // namespace

Resolved resolve(std::string_view dos_name) {
  std::string_view name = trim_trailing_blanks(dos_name);
  char drive = 'C';
  if (name.size() >= 2 && name[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return {err::bad_file_name, {}};
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    name.remove_prefix(2);
  }
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);

  std::vector<std::string_view> parts;
  while (true) {
    std::size_t cut = name.find('\\');
    parts.push_back(name.substr(0, cut));
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  for (std::string_view part : parts) {
    if (bad_component(part)) return {err::bad_file_name, {}};
  }

  std::error_code ec;
  fs::path dir = drives_root() / std::string(1, drive);
  if (!fs::is_directory(dir, ec)) {
    note_drive_not_ready(drive, dir);
    return {err::disk_not_ready, dir};
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Usually the directory exists as spelled: one lookup then finds it and tells that it is
    // a directory. Otherwise it is looked for as any entry is.
    fs::path exact = dir / std::string(parts[i]);
    struct stat st {};
    if (::stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      dir = std::move(exact);
      continue;
    }
    std::optional<fs::path> next = find_entry(dir, parts[i]);
    if (!next || !fs::is_directory(*next, ec))
      return {err::path_not_found, dir / std::string(parts[i])};
    dir = *next;
  }
  std::optional<fs::path> leaf = find_entry(dir, parts.back());
  if (!leaf) return {err::file_not_found, dir / std::string(parts.back())};
  return {0, *leaf};
}

bool file_exists(std::string_view dos_name) {
  Resolved r = resolve(dos_name);
  std::error_code ec;
  return r.error == 0 && fs::is_regular_file(r.path, ec);
}

}  // namespace sans::platform
