#include "sans/platform/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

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

bool bad_component(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return true;
  return std::any_of(part.begin(), part.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || u < 0x20 || u == 0x7F;
  });
}

// Finds the entry of `dir` named `name`, the exact spelling first, then ignoring case (the
// first match in sorted order, so that the choice does not depend on the directory order).
std::optional<fs::path> find_entry(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path exact = dir / std::string(name);
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equal_ignoring_case(entry, name)) matches.push_back(entry);
  }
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
  if (!fs::is_directory(dir, ec)) return {err::disk_not_ready, dir};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<fs::path> next = find_entry(dir, parts[i]);
    if (!next || !fs::is_directory(*next, ec)) return {err::path_not_found, dir / std::string(parts[i])};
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
