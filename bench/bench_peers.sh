#!/usr/bin/env bash
# velmo against ffplay and mpv on the same Motion JPEG streams: the client's
# CPU time (utime + stime of the whole process, from /proc) per source
# picture, each program showing the stream in a 644x424 window of one Xvfb at
# 30 pictures a second; and then, in runs of their own, each program's
# latency, a picture's last byte sent to the present that shows it.
#
# usage: bench_peers.sh install           install mpv (and xdotool, see below)
#                                         when missing; needs the network
#        bench_peers.sh run BUILD_DIR [fullscreen]
#                                         make the streams and measure; run it
#                                         where only loopback exists
#                                         (scripts/bench peers does both)
#
# fullscreen: the same on a 1920x1080 screen filled by each program's
# window, where no picture can be shown smaller than it comes (velmo's
# picture goes full screen with a double click, as a person does it).
#
# The streams are ffmpeg's testsrc2 with moving noise, 150-350 KB a picture:
# 1920x1080 and 1280x720, each in 4:2:2 and 4:2:0, kept in BUILD_DIR/peers.
# For the CPU figures ffplay and mpv play the file in a loop, as a person
# plays a clip, and velmo_bench_feed (bench_feed.cpp) sends the same pictures
# at 30 a second to velmo as the simulated camera on 127.0.0.201 (on TCP
# alone and on both transports); nothing is preloaded into any of them.
# For the latency, velmo_bench_feed also sends the pictures to ffplay and mpv
# as a multipart JPEG stream over TCP, which they read in their low-latency
# modes (ffplay -fflags nobuffer -flags low_delay -framedrop; mpv
# --profile=low-latency --untimed). It notes when
# each picture's last byte went out; the library present_hook.c, preloaded
# into each program, notes each present (SDL_RenderPresent for velmo and
# ffplay, the GL swap or X image put of mpv's output) on the same clock, with
# the number the picture carries in five dark or light bands along its left
# edge (its number in the clip mod 30, in binary). A picture's latency is the time from its
# last byte to the first present that shows it; the median and the 90th
# percentile are given over the measured pictures that were shown, with their
# share (the others were dropped, or shown only after a newer one). The hook
# reads the bands back before each present, which costs each program some
# CPU: that is why the CPU figures come from runs without it.
# PEER_LATENCY=0 leaves the latency runs out.
#
# Each program first runs for PEER_WARMUP seconds (default 3); then its CPU
# time is read, again after PEER_PICTURES source pictures (default 300) have
# been shown at 30 a second, and the difference is divided by PEER_PICTURES.
# The cost of the second transport is a few percent, less than this shared
# machine drifts between two runs, so in a window of the panel's size velmo
# also runs twice at the same time, side by side, one camera on TCP alone
# (127.0.0.201) and one on both transports (127.0.0.202), and both/tcp is
# given from the same seconds.
# PEER_SHOTS=1 saves a screenshot of each run next to the streams;
# PEER_STREAMS=PATTERN measures only the streams whose name (say
# 1280x720_422) matches the shell pattern.
#
# velmo starts its live picture itself with --start where it has that option;
# otherwise the Start button is pressed with xdotool.
set -euo pipefail

fps=30
address=127.0.0.201  # the benchmarks' loopback range
pair_address=127.0.0.202
panel_w=644          # the main window's video panel at its first size
panel_h=424
screen=2600x800       # room for two velmo windows side by side
fullscreen=0
if [ "${3:-}" = fullscreen ]; then
  fullscreen=1
  screen=1920x1080
fi
window_w=$panel_w
window_h=$panel_h
[ "$fullscreen" = 1 ] && window_w=${screen%x*} && window_h=${screen#*x}
pictures=${PEER_PICTURES:-300}
warmup=${PEER_WARMUP:-3}
measured_seconds=$(awk -v n="$pictures" -v f="$fps" 'BEGIN { printf "%.3f", n / f }')
clip_pictures=180    # the clips loop; 6 seconds each (a multiple of the bands' 30 numbers)

need_packages() {
  local missing=()
  command -v mpv >/dev/null || missing+=(mpv)
  command -v xdotool >/dev/null || missing+=(xdotool)
  command -v ffplay >/dev/null || missing+=(ffmpeg)
  command -v Xvfb >/dev/null || missing+=(xvfb)
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "bench_peers: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

if [ "${1:-}" = install ]; then
  need_packages
  exit 0
fi
if [ "${1:-}" != run ] || [ -z "${2:-}" ]; then
  echo "usage: $0 install | run BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$2" && pwd)
velmo=$build/app/velmo
feed=$build/bench/velmo_bench_feed
hook=$build/bench/libvelmo_present_hook.so
feed_port=9170  # the multipart stream's TCP port
work=$build/peers
mkdir -p "$work/media"
ticks_per_second=$(getconf CLK_TCK)

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The bands that number the pictures: the left eighth of the picture in five
# bands, dark, or light for a bit of the number that is set.
marks=30
bands="drawbox=x=0:y=0:w=iw/8:h=ih:color=0x282828:t=fill"
for bit in 0 1 2 3 4; do
  bands+=",drawbox=x=iw*$bit/40:y=0:w=iw/40:h=ih:color=0xd7d7d7:t=fill:enable='mod(floor(mod(n,$marks)/$((1 << bit))),2)'"
done

# make_clip NAME SIZE PIXEL_FORMAT QSCALE NOISE: a Motion JPEG AVI of noisy
# moving pictures, numbered by the bands.
make_clip() {
  local file=$work/${1}_numbered.avi
  if [ ! -s "$file" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=$fps,noise=alls=$5:allf=t+u,format=$3,$bands" \
      -frames:v "$clip_pictures" -c:v mjpeg -q:v "$4" -f avi "$file.part"
    mv "$file.part" "$file"
  fi
}

# The CPU time of a process so far, in clock ticks (all its threads).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  # Fields after the command name, which may hold spaces: utime and stime
  # are the 12th and 13th.
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}

# screenshot NAME: with PEER_SHOTS=1, the screen as it is now, in NAME.png
# next to the streams.
screenshot() {
  if [ "${PEER_SHOTS:-0}" = 1 ]; then
    ffmpeg -v error -y -f x11grab -video_size "$screen" -i "$DISPLAY" -frames:v 1 "$work/$1.png" </dev/null || true
  fi
}

# latency SENT PRESENTS: "median p90 shown" of the measured pictures: their
# latency in milliseconds (see above), and the share of them that were shown;
# from the sender's lines "INDEX MICROSECONDS" (the first of a picture's
# lines counts; picture INDEX carries number INDEX - 1) and the hook's lines
# "MICROSECONDS NUMBER". A present is taken to show the newest picture sent
# before it whose number its bands show.
latency() {
  local skip=$((warmup * fps))
  sort -k1,1n -k2,2n "$1" | awk '!seen[$1]++' >"$1.sorted"
  sort -k1,1n "$2" >"$2.sorted"
  awk -v skip="$skip" -v count="$pictures" -v marks="$marks" '
    FNR == NR { index_of[n_sent] = $1; sent[n_sent++] = $2; next }
    {
      p = $1
      mark = $2
      if (mark < 0 || mark >= marks) next
      while (last + 1 < n_sent && sent[last + 1] <= p) last++
      if (n_sent == 0 || sent[last] > p) next
      for (j = last; j >= 0 && j > last - marks; j--) {
        if ((index_of[j] - 1) % marks != mark) continue
        if (j >= skip && j < skip + count && !(j in shown)) {
          shown[j] = 1
          printf "%.3f\n", (p - sent[j]) / 1000
        }
        break
      }
    }' "$1.sorted" "$2.sorted" | sort -n | awk -v count="$pictures" '
    { v[n++] = $1 }
    END {
      if (n == 0) { print "- - 0%"; exit }
      printf "%.1f %.1f %d%%\n", v[int((n - 1) * 0.5)], v[int((n - 1) * 0.9)], n * 100 / count
    }'
}

# measure PID SHOT: sets `result` to the CPU milliseconds per source picture
# over `pictures` pictures after the warm-up, or to "failed" when the process
# ended. (Results go through a variable rather than $(...), so that the
# programs started here stay children of this shell, which ends them.)
measure() {
  local pid=$1 shot=$2 before after
  result=failed
  sleep "$warmup"
  before=$(cpu_ticks "$pid") || { echo "bench_peers: process $pid ended" >&2; return; }
  sleep "$measured_seconds"
  after=$(cpu_ticks "$pid") || { echo "bench_peers: process $pid ended" >&2; return; }
  screenshot "$shot"
  result=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v n="$pictures" \
    'BEGIN { printf "%.2f", t * 1000 / hz / n }')
}

# stop PID: ends a program started here (SIGKILL when it is still there
# after 5 seconds) and forgets it.
stop() {
  kill "$1" 2>/dev/null || true
  local _
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

# start_sender LOG MODE ARGS...: velmo_bench_feed MODE ARGS... LOG, the sent
# and present logs started empty; sets `sender`.
start_sender() {
  local log=$1
  shift
  : >"$log"
  : >"$work/present.log"
  "$feed" "$@" "$log" </dev/null >/dev/null 2>&1 &
  sender=$!
  pids+=("$sender")
}

# start_feed FILE: the multipart stream of FILE for the next client; sets
# `feeder`.
start_feed() {
  local sender
  start_sender "$work/sent.log" mpjpeg "$address" "$feed_port" "$1"
  feeder=$sender
  # Listening before the client tries.
  local _
  for _ in $(seq 50); do
    ss -Hltn "src $address:$feed_port" 2>/dev/null | grep -q . && break
    sleep 0.1
  done
}

# A program's command with the present hook preloaded (env runs it in its
# own process, so that $! is the program's).
hooked=(env "LD_PRELOAD=$hook" "PRESENT_HOOK_LOG=$work/present.log")

# run_measured SHOT COMMAND...: COMMAND started, its CPU measured (see
# measure), then ended; sets `result`.
run_measured() {
  local shot=$1
  shift
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  measure "$pid" "$shot"
  stop "$pid"
}

# run_ffplay FILE SHOT, run_mpv FILE SHOT: the CPU runs, the file played in
# a loop; set `result`.
run_ffplay() {
  run_measured "$2" ffplay -hide_banner -loglevel error -nostats -an -loop 0 -x "$window_w" -y "$window_h" \
    -left 0 -top 0 -window_title ffplay "$1"
}

run_mpv() {
  run_measured "$2" mpv --no-config --really-quiet --no-audio --loop-file=inf \
    --geometry="${window_w}x${window_h}+0+0" --title=mpv "$1"
}

# latency_run FILE SHOT COMMAND...: COMMAND, with the hook preloaded, reading
# the multipart stream of FILE; sets `latency_result`.
latency_run() {
  local file=$1 shot=$2 feeder
  shift 2
  start_feed "$file"
  run_measured "$shot" "${hooked[@]}" "$@"
  stop "$feeder"
  latency_result=$(latency "$work/sent.log" "$work/present.log")
}

# latency_ffplay FILE, latency_mpv FILE: the latency runs, in the low-latency
# modes; set `latency_result`.
latency_ffplay() {
  latency_run "$1" "${1##*/}_ffplay_latency" ffplay -hide_banner -loglevel error -nostats -an -fflags nobuffer \
    -flags low_delay -framedrop -x "$window_w" -y "$window_h" -left 0 -top 0 -window_title ffplay \
    -f mpjpeg "tcp://$address:$feed_port"
}

latency_mpv() {
  latency_run "$1" "${1##*/}_mpv_latency" mpv --no-config --really-quiet --no-audio --profile=low-latency \
    --untimed --demuxer-lavf-format=mpjpeg --geometry="${window_w}x${window_h}+0+0" --title=mpv \
    "tcp://$address:$feed_port"
}

# Asked once. grep reads the whole help: with -q it could stop early and
# velmo, writing on, end by SIGPIPE, which pipefail reports as no --start.
has_start=0
if "$velmo" --help 2>/dev/null | grep -- '--start' >/dev/null; then has_start=1; fi
velmo_has_start() { [ "$has_start" = 1 ]; }

# Presses the main window's Start button: its centre lies at the same place
# relative to the 644x424 video panel, the window's top left corner.
press_start() {
  local window try
  for try in 1 2 3; do
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantel$' | sed -n 1p) &&
      [ -n "$window" ] &&
      xdotool mousemove --window "$window" $((panel_w * 414 / 368)) $((panel_h * 33 / 261)) click 1 &&
      return 0
    sleep 1
  done
  return 1
}

# Shows velmo's picture full screen, with a double click on it as a person
# does, and, with no window manager to do it, makes the window the screen's
# size.
picture_fullscreen() {
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantel$' | sed -n 1p) && [ -n "$window" ] &&
    xdotool mousemove --window "$window" $((panel_w / 2)) $((panel_h / 2)) click --repeat 2 --delay 80 1 &&
    xdotool windowmove "$window" 0 0 windowsize "$window" "$window_w" "$window_h"
}

# start_velmo FILE TRANSPORT ADDRESS NAME: the simulated camera and velmo
# showing it, with its settings in the work folder (never the user's) and
# starting from the defaults, as a new user's; the present hook preloaded
# when `hook_velmo` is 1. Sets `camera` and `pid`.
hook_velmo=0
start_velmo() {
  local sender
  start_sender "$work/sent-$4.log" camera "$3" "$1" "$2"
  camera=$sender
  local start_option=()
  velmo_has_start && start_option=(--start)
  rm -rf "$work/config-$4"
  local prefix=()
  [ "$hook_velmo" = 1 ] && prefix=("${hooked[@]}")
  XDG_CONFIG_HOME=$work/config-$4 "${prefix[@]}" "$velmo" --camera "$3" --media-dir "$work/media" "${start_option[@]}" \
    -platform xcb </dev/null >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
}

# run_velmo FILE TRANSPORT SHOT; sets `result`, and `latency_result` when
# the hook was preloaded.
run_velmo() {
  local camera pid
  start_velmo "$1" "$2" "$address" "$2"
  if ! velmo_has_start && ! press_start; then
    echo "bench_peers: velmo's window did not show" >&2
    result=failed
  elif [ "$fullscreen" = 1 ] && ! picture_fullscreen; then
    echo "bench_peers: velmo's picture did not go full screen" >&2
    result=failed
  else
    measure "$pid" "$3"
  fi
  stop "$pid"
  stop "$camera"
  latency_result=-
  [ "$hook_velmo" = 1 ] && latency_result=$(latency "$work/sent-$2.log" "$work/present.log")
  return 0
}

# latency_velmo FILE TRANSPORT: the latency run of velmo; sets
# `latency_result`.
latency_velmo() {
  hook_velmo=1
  run_velmo "$1" "$2" "${1##*/}_velmo_$2_latency"
  hook_velmo=0
}

# run_velmo_pair FILE SHOT: velmo twice at the same time, side by side, the first
# camera on TCP alone and the second on both transports; sets `result` to
# both's CPU per picture divided by TCP's over the same seconds.
run_velmo_pair() {
  local camera pid tcp_camera tcp_pid both_camera both_pid window before_tcp before_both after_tcp after_both
  result=failed
  start_velmo "$1" tcp "$address" pair-tcp
  tcp_camera=$camera tcp_pid=$pid
  start_velmo "$1" both "$pair_address" pair-both
  both_camera=$camera both_pid=$pid
  # Without a window manager both windows open at the same place.
  if window=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$both_pid" --name '^Vantel$' | sed -n 1p) &&
    [ -n "$window" ] && xdotool windowmove "$window" $((${screen%x*} / 2)) 0; then
    sleep "$warmup"
    if before_tcp=$(cpu_ticks "$tcp_pid") && before_both=$(cpu_ticks "$both_pid"); then
      sleep "$measured_seconds"
      if after_tcp=$(cpu_ticks "$tcp_pid") && after_both=$(cpu_ticks "$both_pid"); then
        screenshot "$2"
        result=$(awk -v t=$((after_tcp - before_tcp)) -v b=$((after_both - before_both)) \
          'BEGIN { if (t > 0) printf "%.2f", b / t; else print "failed" }')
      fi
    fi
  else
    echo "bench_peers: the second velmo window did not show" >&2
  fi
  stop "$both_pid"
  stop "$both_camera"
  stop "$tcp_pid"
  stop "$tcp_camera"
}

# measured RUN ARGS...: a run, once more when it gave no figure (a program
# that did not come up, or used no CPU at all).
measured() {
  local try
  for try in 1 2; do
    "$@"
    [ "$result" != failed ] && awk -v r="$result" 'BEGIN { exit !(r > 0) }' && return
    [ "$try" = 1 ] && echo "bench_peers: $1 ${*: -1} gave no figure; once more" >&2
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
DISPLAY=":$(cat "$display_file")"
export DISPLAY
rm -f "$display_file"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
velmo_has_start || echo "bench_peers: velmo has no --start; pressing Start with xdotool"

echo "CPU per source picture (ms), $pictures pictures at $fps a second in a ${window_w}x${window_h} window"
printf '%-16s %7s %7s %7s %7s %7s %10s %10s %10s %10s %9s\n' stream KB ffplay mpv "velmo/t" "velmo/b" \
  "tcp/ffplay" "tcp/mpv" "both/ffplay" "both/mpv" "both/tcp"
latency_lines=()
for stream in "1920x1080 422 4 14" "1920x1080 420 4 14" "1280x720 422 3 16" "1280x720 420 3 16"; do
  read -r size sampling qscale noise <<<"$stream"
  name=${size}_$sampling
  # shellcheck disable=SC2053 # a pattern on purpose
  [[ $name == ${PEER_STREAMS:-*} ]] || continue
  make_clip "$name" "$size" "yuvj${sampling}p" "$qscale" "$noise"
  file=$work/${name}_numbered.avi
  kb=$(($(stat -c %s "$file") / clip_pictures / 1000))
  measured run_ffplay "$file" "${name}_ffplay"
  ffplay_ms=$result
  measured run_mpv "$file" "${name}_mpv"
  mpv_ms=$result
  measured run_velmo "$file" tcp "${name}_velmo_tcp"
  tcp_ms=$result
  measured run_velmo "$file" both "${name}_velmo_both"
  both_ms=$result
  if [ "${PEER_LATENCY:-1}" != 0 ]; then
    latency_ffplay "$file"
    ffplay_lat=$latency_result
    latency_mpv "$file"
    mpv_lat=$latency_result
    latency_velmo "$file" tcp
    tcp_lat=$latency_result
    latency_velmo "$file" both
    both_lat=$latency_result
    # velmo's median latency over the better of the two peers' medians.
    best_peer=$(awk -v a="${ffplay_lat%% *}" -v b="${mpv_lat%% *}" \
      'BEGIN { if (a + 0 > 0 && (b + 0 <= 0 || a + 0 < b + 0)) print a; else if (b + 0 > 0) print b; else print "-" }')
    latency_lines+=("$(printf '%-16s %17s %17s %17s %17s %9s %9s' "$name" "$ffplay_lat" "$mpv_lat" "$tcp_lat" \
      "$both_lat" "$(ratio "${tcp_lat%% *}" "$best_peer")" "$(ratio "${both_lat%% *}" "$best_peer")")")
  fi
  pair=-
  if [ "$fullscreen" = 0 ] && velmo_has_start; then
    measured run_velmo_pair "$file" "${name}_velmo_pair"
    pair=$result
  fi
  printf '%-16s %7s %7s %7s %7s %7s %10s %10s %10s %10s %9s\n' "$name" "$kb" "$ffplay_ms" "$mpv_ms" "$tcp_ms" \
    "$both_ms" "$(ratio "$tcp_ms" "$ffplay_ms")" "$(ratio "$tcp_ms" "$mpv_ms")" \
    "$(ratio "$both_ms" "$ffplay_ms")" "$(ratio "$both_ms" "$mpv_ms")" "$pair"
done
if [ "$fullscreen" = 0 ] && velmo_has_start; then
  echo "both/tcp: velmo twice at the same time, side by side, one camera on TCP alone and one on both transports"
fi
[ "${#latency_lines[@]}" -gt 0 ] || exit 0
echo
echo "Latency, a picture's last byte sent -> its present (ms, median p90; share of pictures shown), runs of their own"
printf '%-16s %17s %17s %17s %17s %9s %9s\n' stream ffplay mpv "velmo/t" "velmo/b" "tcp/best" "both/best"
for line in "${latency_lines[@]}"; do echo "$line"; done
echo "tcp/best, both/best: velmo's median over the better of ffplay's and mpv's"
