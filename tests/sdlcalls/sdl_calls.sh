#!/usr/bin/env bash
# usage: sdl_calls.sh PROGRAM STAND_INS SET_FOLDER EXPECTED XVFB_SCRIPT [--record]
# Plays a scripted run of the desktop program PROGRAM on hornets in SET_FOLDER (which holds
# roms/, samp/ and ICON) under a virtual X server, with the stand-in library STAND_INS
# preloaded, and compares the SDL calls it made with the file EXPECTED (--record writes it).
set -euo pipefail
program=${1:?usage: sdl_calls.sh PROGRAM STAND_INS SET_FOLDER EXPECTED XVFB_SCRIPT [--record]}
stand_ins=${2:?} set_folder=${3:?} expected=${4:?} xvfb=${5:?} record=${6:-}

scratch=$(mktemp -d)
server_state=$scratch/xvfb.state
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  "$xvfb" stop "$server_state"
  rm -rf "$scratch"
}
trap cleanup EXIT

# Every SDL function the program imports has its stand-in, so no call goes unseen.
missing=$(comm -23 <(nm -D --undefined-only "$program" | awk '/ SDL_/ {print $2}' | sort) \
  <(nm -D --defined-only "$stand_ins" | awk '/ SDL_/ {print $3}' | sort))
if [ -n "$missing" ]; then
  echo "sdl_calls.sh: no stand-in for: $missing" >&2
  exit 1
fi

"$xvfb" start "$server_state"
display=$(sed -n 's/^DISPLAY=//p' "$server_state")
export DISPLAY=$display

log=$scratch/calls
(cd "$set_folder" && CABINET_SDL_LOG=$log LD_PRELOAD=$stand_ins SDL_VIDEODRIVER=x11 \
  SDL_AUDIODRIVER=dummy exec "$program" hornets >"$scratch/out" 2>&1) &
pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "sdl_calls.sh: no window" >&2; cat "$scratch/out" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# A game: a coin, the start, moves and fire; then every operator key, each held a while so
# that the game reads it; full screen on and off; last, Esc.
press() {
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
  sleep 0.2
}
sleep 1
for key in 3 1 Left space Right space 2 bracketleft bracketright backslash c c Prior f f r; do
  press "$key"
done
press Escape
status=0
wait "$pid" || status=$?
pid=
if [ "$status" != 1 ]; then
  echo "sdl_calls.sh: the program ended with $status, not 1" >&2
  cat "$scratch/out" >&2
  exit 1
fi

if [ "$record" = --record ]; then
  cp "$log" "$expected"
  exit 0
fi
if ! diff -u "$expected" "$log"; then
  echo "sdl_calls.sh: the program's SDL calls differ from $expected" >&2
  exit 1
fi
