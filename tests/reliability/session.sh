# Sourced by the scripts that replay a recorded session (cut_input.sh, file_faults.sh).
#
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
