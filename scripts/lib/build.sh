# Sourced by the scripts that build (scripts/play, demo, test and the roads), from the repository's
# root. VEMLO_JOBS sets how many compile jobs run at once (every core by default). A build's progress
# goes to standard error, so that standard output stays what the program tells; a build with nothing
# to do says nothing.

# The script's name in what it says: "play", "roads/masterdata".
vemlo_script=${vemlo_script:-$(basename "$0")}

# The jobs a build runs at once; a VEMLO_JOBS that is not a whole number from 1 to 999 ends the script
# (exit 2), as a bad option does.
vemlo_jobs() {
  local jobs=${VEMLO_JOBS:-$(nproc 2>/dev/null || echo 4)}
  if ! [[ $jobs =~ ^[1-9][0-9]{0,2}$ ]]; then
    echo "$vemlo_script: VEMLO_JOBS takes a whole number from 1 to 999, not '$jobs'" >&2
    exit 2
  fi
  echo "$jobs"
}

# vemlo_build PRESET [TARGET...]: configures PRESET (saying only when that fails) and builds the
# targets, or the preset's own when none are named. The lines of work (compiling, linking, errors)
# reach standard error as they come, under one line that says what is being built; the lines of
# targets already up to date are left out.
vemlo_build() {
  local preset=$1
  shift
  local jobs
  jobs=$(vemlo_jobs) || exit 2
  local log
  log=$(mktemp)
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$vemlo_script: configuring the $preset preset failed" >&2
    return 1
  fi
  rm -f "$log"
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  local what=${*:-everything}
  if ! cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" 2>&1 |
    awk -v head="$vemlo_script: building $what ($preset preset, $jobs jobs)" '
      /^\[ *[0-9]+%\] Built target / || /^Consolidate compiler generated dependencies/ { next }
      !told { print head; told = 1 }
      { print; fflush() }' >&2; then
    echo "$vemlo_script: the build of $what ($preset preset) failed" >&2
    return 1
  fi
}
