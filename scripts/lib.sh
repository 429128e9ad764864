# Shared by the scripts: configure and build one flavour of the tree.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# step TEXT...: says on standard error what a long step is doing.
step() {
  echo "$(basename "$0"): $*" >&2
}

# build_progress DIR LOG: reads the build tool's progress ("[done/total]" from
# Ninja, "[ NN%]" from Make), keeps every line in LOG and says how far the
# build of DIR is: on a terminal one line that counts up, else a line at every
# tenth.
build_progress() {
  local dir=$1 log=$2
  local tty=false
  [ -t 2 ] && tty=true
  awk -v dir="$dir" -v logfile="$log" -v tty="$tty" -v me="$(basename "$0")" '
    function show(percent, figure) {
      steps = 1
      if (tty == "true") {
        printf "\r%s: building %s: %3d%%%s", me, dir, percent, figure > "/dev/stderr"
        shown = 1
      } else if (int(percent / 10) > tenth || (percent == 100 && !full)) {
        tenth = int(percent / 10)
        full = percent == 100
        printf "%s: building %s: %3d%%%s\n", me, dir, percent, figure > "/dev/stderr"
      }
    }
    { print > logfile }
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      show(int(100 * n[1] / n[2]), sprintf(" (%d/%d)", n[1], n[2]))
    }
    match($0, /^\[ *[0-9]+%\]/) { show(substr($0, 2, RLENGTH - 3) + 0, "") }
    END {
      if (shown) printf "\n" > "/dev/stderr"
      if (!steps) printf "%s: %s is up to date\n", me, dir > "/dev/stderr"
    }'
}

# build_tree DIR [cmake options...]: configures and builds one tree, saying
# so; the tools' whole output goes to DIR/configure.log and DIR/build.log, and
# their end to standard error when they fail. `build`, the tree of the
# README's commands, is made with CMake's default generator (Unix Makefiles),
# the way people build by hand; the other trees with Ninja. A tree that exists
# keeps the generator it was made with.
build_tree() {
  local dir=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  local cache=$root/$dir/CMakeCache.txt
  local options=(-G Ninja)
  if [ -f "$cache" ]; then
    options=()
    grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache" || options=(-DCMAKE_RULE_MESSAGES=ON)
  elif [ "$dir" = build ]; then
    options=(-DCMAKE_RULE_MESSAGES=ON)
  fi
  mkdir -p "$root/$dir"
  step "configuring $dir"
  if ! cmake -S "$root" -B "$root/$dir" "${options[@]}" -DVELMO_WERROR=$werror "$@" >"$root/$dir/configure.log" 2>&1; then
    tail -n 40 "$root/$dir/configure.log" >&2
    return 1
  fi
  local tool=(ninja -C "$root/$dir" -j "$jobs")
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache" ||
    tool=(cmake --build "$root/$dir" -j "$jobs" -- --no-print-directory -s)
  step "building $dir with $jobs jobs"
  { "${tool[@]}" 2>&1; echo "$?" >"$root/$dir/build.status"; } | build_progress "$dir" "$root/$dir/build.log"
  if [ "$(cat "$root/$dir/build.status")" != 0 ]; then
    tail -n 40 "$root/$dir/build.log" >&2
    return 1
  fi
}

# in_loopback_namespace CMD...: runs CMD where only loopback exists, so that
# nothing a test does can reach another host. Falls back to running it as it
# is where user namespaces are not allowed.
in_loopback_namespace() {
  if unshare -rn true 2>/dev/null; then
    unshare -rn bash -c 'ip link set lo up && exec "$@"' bash "$@"
  else
    "$@"
  fi
}

# run_ctest DIR: runs one build's tests where only loopback exists and adds
# its counts to `passed` and `failed`.
passed=0
failed=0
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  in_loopback_namespace ctest --test-dir "$root/$1" -j "$jobs" --output-on-failure 2>&1 |
    tee "$log" || status=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    status=1
  fi
  return $status
}
