# Shared by the scripts: configure and build one flavour of the tree.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# build_tree DIR [cmake options...]: configures and builds one tree. `build`,
# the tree of the README's commands, is made with CMake's default generator
# (Unix Makefiles), the way people build by hand; the other trees with Ninja. A
# tree that exists keeps the generator it was made with.
build_tree() {
  local dir=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  local cache=$root/$dir/CMakeCache.txt
  local options=(-G Ninja)
  if [ -f "$cache" ]; then
    options=()
    grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache" || options=(-DCMAKE_RULE_MESSAGES=OFF)
  elif [ "$dir" = build ]; then
    options=(-DCMAKE_RULE_MESSAGES=OFF)
  fi
  cmake -S "$root" -B "$root/$dir" "${options[@]}" -DVELMO_WERROR=$werror "$@" >/dev/null
  if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
    ninja -C "$root/$dir" -j "$jobs" --quiet
  else
    cmake --build "$root/$dir" -j "$jobs" -- --no-print-directory -s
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
