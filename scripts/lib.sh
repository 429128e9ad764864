# Shared by the scripts: configure and build one flavour of the tree.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# build_tree DIR [cmake options...]
build_tree() {
  local dir=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$root" -B "$root/$dir" -G Ninja -DVELMO_WERROR=$werror "$@" >/dev/null
  ninja -C "$root/$dir" -j "$jobs" --quiet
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
