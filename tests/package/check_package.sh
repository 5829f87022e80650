#!/usr/bin/env bash
# The Debian package as a laboratory gets it: scripts/package builds it into BUILD/package-build,
# it is unpacked with dpkg-deb -x into a temporary root, and then
#   - its control fields: the libraries found by the scan, fonts-dejavu-core, SDL2 only as
#     Recommends, section science, a maintainer, the licence in the copyright file; the
#     README's list of runtime dependencies is the package's;
#   - its files are exactly those of the install rules (BUILD/package/manifest.txt): every
#     program, page and document, nothing of the tests, benchmarks or tools;
#   - no maintainer script, no program that would run apt-get, none with the fault hook of
#     the test builds;
#   - every installed page renders without a warning;
#   - the demo runs with the installed programs and ends with "Demo OK";
#   - lintian reports no error.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?usage: check_package.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: check_package.sh SOURCE_DIR BUILD_DIR}
manifest=$build/package/manifest.txt
export LC_ALL=C.UTF-8 MANWIDTH=80
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

echo "== scripts/package"
deb=$("$src/scripts/package" "$build/package-build" | tail -n 1)
[[ -f $deb ]] || { echo "FAIL: no package made" >&2; exit 1; }
echo "$deb"
version=$(sed -n 's/^project(sans_reduction VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "sans-reduction_${version}_${arch}.deb" ]] ||
  fail "the package is named $(basename "$deb")"

echo "== Control fields"
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
for lib in libc6 libstdc++6 libpng16-16 libfreetype6 fonts-dejavu-core; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends != *sdl* ]] || fail "Depends names SDL2, which is only loaded for a window: $depends"
[[ $(field Recommends) == *libsdl2-2.0-0* ]] || fail "Recommends lacks libsdl2-2.0-0"
[[ $(field Section) == science ]] || fail "Section is $(field Section)"
[[ $(field Maintainer) == *@* ]] || fail "no maintainer address: $(field Maintainer)"
[[ $(field Package) == sans-reduction && $(field Version) == "$version" ]] ||
  fail "package $(field Package) version $(field Version)"
[[ -n $(field Description) ]] || fail "no description"

# The README's list of runtime dependencies is the package's.
names() { tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | LC_ALL=C sort -u; }
readme_list=$(sed -n '/^<!-- runtime-dependencies/,/^<!-- end of runtime-dependencies/p' "$src/README.md")
for kind in Depends Recommends; do
  listed=$(sed -n "/^- $kind:/,/\.\$/p" <<<"$readme_list" | grep -o '`[^`]*`' | tr -d '`' | LC_ALL=C sort -u)
  actual=$(field "$kind" | names)
  [[ $listed == "$actual" ]] ||
    fail "the README's $kind ($(echo $listed)) are not the package's ($(echo $actual))"
done

dpkg-deb -e "$deb" "$work/control"
extra=$(cd "$work/control" && ls | grep -vx -e control -e md5sums || true)
[[ -z $extra ]] || fail "maintainer scripts in the package: $extra"

echo "== Files"
root=$work/root
dpkg-deb -x "$deb" "$root"
(cd "$root/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
LC_ALL=C sort "$manifest" >"$work/expected"
if ! diff "$work/expected" "$work/files" >"$work/diff"; then
  fail "the package's files (>) differ from the install rules' (<):"$'\n'"$(cat "$work/diff")"
fi
for program in $(sed -n 's|^bin/||p' "$manifest"); do
  [[ -x $root/usr/bin/$program ]] || fail "usr/bin/$program is not executable"
  [[ $("$root/usr/bin/$program" --version 2>&1) == *"$version"* ]] ||
    fail "$program --version does not say $version"
  ! grep -q 'apt-get' "$root/usr/bin/$program" || fail "$program holds the text apt-get"
  ! grep -q 'SANS_FILE_FAULT' "$root/usr/bin/$program" ||
    fail "$program holds the file layer's fault hook (SANS_FILE_FAULT), a test build's only"
done
copyright=$root/usr/share/doc/sans-reduction/copyright
grep -q '^License: Expat$' "$copyright" && grep -q 'Permission is hereby granted' "$copyright" ||
  fail "the copyright file does not carry the MIT (Expat) licence"

echo "== Installed manual pages"
for page in "$root"/usr/share/man/man*/*.gz; do
  gzip -t "$page" || fail "$page is not a gzip file"
  out=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "man --warnings on $page:"$'\n'"$out"
  # What `man 5 sans-files` finds once the package is installed.
  name=$(basename "$page" .gz)
  found=$(man -M "$root/usr/share/man" -w "${name##*.}" "${name%.*}" 2>&1 || true)
  [[ $found == "$page" ]] || fail "man ${name##*.} ${name%.*} finds \"$found\", not $page"
done

echo "== The demo with the installed programs"
if "$src/scripts/demo" --bin "$root/usr/bin" --tools "$build/package-build/bin" "$work/demo" \
    >"$work/demo.log" 2>&1; then
  tail -n 3 "$work/demo.log"
else
  tail -n 40 "$work/demo.log" >&2
  fail "the demo failed with the installed programs"
fi
[[ $(tail -n 1 "$work/demo.log") == "Demo OK" ]] || fail "the demo's last line is not Demo OK"

echo "== lintian"
lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[[ -z $lintian_out ]] || printf '%s\n' "$lintian_out"
! grep -q '^E:' <<<"$lintian_out" || fail "lintian reports errors"

((failed == 0)) && echo "package OK"
exit $failed
