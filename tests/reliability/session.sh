# Sourced by the scripts that replay a recorded session (cut_input.sh, file_faults.sh).
#
# open_session PROGRAM SESSION_DIR BIN_DIR FILE_CHECK NAME: the arguments of such a script as
# `program`, `session`, `bin_dir`, `file_check`, the time `limit` of one run
# (SANS_CUT_TIMEOUT, 10 s), a scratch directory `work` (sans-NAME.*, removed at exit) and the
# session prepared in `template` (below). Exits 77 when the program is not built yet.
open_session() {
  program=$(realpath -m "$1")
  session=$(cd "$2" && pwd) || exit 2
  bin_dir=$(cd "$3" 2>/dev/null && pwd) || bin_dir=$3
  file_check=$(realpath -m "$4")
  limit=${SANS_CUT_TIMEOUT:-10}
  if [[ ! -x $program ]]; then
    echo "SKIP: $(basename "$program") is not built yet ($program)"
    exit 77
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/sans-$5.XXXXXX") || exit 2
  trap 'rm -rf "$work"' EXIT
  template=$work/template
  prepare_session "$session" "$bin_dir" "$template"
}

# prepare_session SESSION_DIR BIN_DIR TEMPLATE: the drives as the session starts, in TEMPLATE
# (a copy of SESSION_DIR/drives, then SESSION_DIR/setup run there with the programs of BIN_DIR
# on the PATH), and the session's environment (SESSION_DIR/env, one NAME=VALUE a line, blank
# lines and # comments skipped) in the array `env_args`. Exits 2 when the setup fails.
prepare_session() {
  local session=$1 bin_dir=$2 template=$3 line
  mkdir -p "$template"
  if [[ -d $session/drives ]]; then cp -R "$session/drives/." "$template/"; fi
  if [[ -f $session/setup ]]; then
    if ! (cd "$template" && PATH="$bin_dir:$PATH" SANS_DRIVES="$template" bash -e "$session/setup") \
        >"$template.setup.out" 2>&1; then
      echo "setup failed:"; cat "$template.setup.out"; exit 2
    fi
  fi
  env_args=()
  if [[ -f $session/env ]]; then
    while IFS= read -r line || [[ -n $line ]]; do
      [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
      env_args+=("$line")
    done <"$session/env"
  fi
}
