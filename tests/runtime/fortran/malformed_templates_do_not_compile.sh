#!/usr/bin/env bash
# A malformed record template written in a program does not compile: each template below,
# passed as a literal, must stop the compiler at the parser's report of a malformed template
# and a well-formed one must compile.
# Usage: malformed_templates_do_not_compile.sh CXX INCLUDE_DIR
set -uo pipefail
cxx=${1:?usage: malformed_templates_do_not_compile.sh CXX INCLUDE_DIR}
include=${2:?usage: malformed_templates_do_not_compile.sh CXX INCLUDE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/sans-templates.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

compile() {  # TEMPLATE (as C++ source text): the compiler's diagnostics, status of the compiler
  cat >"$work/use.cpp" <<CPP
#include "sans/runtime/fortran/record_templates.h"
using namespace sans::runtime::fortran;
void use() { (void)format_records($1, {1}); }
CPP
  "$cxx" -std=c++20 -fsyntax-only -I"$include" "$work/use.cpp" >"$work/out" 2>&1
}

if ! compile '"(1X,'"' FICHIER  '"',A6,I2,2(F8.4,E10.4),/)"'; then
  echo "FAIL a well-formed template does not compile:"; head -n 20 "$work/out"; failed=1
fi
for bad in '"I2"' '"(I2"' '"(Q2)"' '"(F8)"' '"(F8.)"' '"('"'"'abc)"' '"(0X)"' '"(I0)"' \
           '"(2'"'"'AB'"'"')"' '""'; do
  if compile "$bad"; then
    echo "FAIL the malformed template $bad compiles"; failed=1
  elif ! grep -q "TemplateParser::malformed(\|function .malformed. cannot" "$work/out"; then
    echo "FAIL the template $bad fails to compile for another reason:"; head -n 20 "$work/out"
    failed=1
  fi
done
((failed)) || echo "every malformed template is refused by the compiler"
exit $failed
