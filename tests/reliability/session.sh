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

# sums DIR: the checksums of every file below DIR, in a stable order.
sums() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }

# complete_session RUN_ARGUMENT: the whole session run once, with the script's own
# `run DIR RUN_ARGUMENT`, in `full` ($work/full); it must end with the status of
# SESSION_DIR/status (0 when there is none). Leaves the checksums of the drives before and
# after it in $work/before.sums and $work/full.sums.
complete_session() {
  full=$work/full
  run "$full" "$1"
  local want=0
  [[ -f $session/status ]] && want=$(tr -d '[:space:]' <"$session/status")
  if [[ $(cat "$full.status") != "$want" ]]; then
    echo "FAIL the complete session ended with status $(cat "$full.status"), expected $want"
    tail -n 20 "$full.stdout"; head -n 20 "$full.stderr"
    exit 1
  fi
  sums "$template" >"$work/before.sums"
  sums "$full" >"$work/full.sums"
}
