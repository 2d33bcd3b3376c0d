#!/usr/bin/env bash
# usage: sdl_calls.sh PROGRAM STAND_INS FOLDER ROMS SET EXPECTED XVFB_SCRIPT [--record]
# Runs the desktop program PROGRAM on the set SET of the folder ROMS, with the samples and icon
# of FOLDER (the build's: hornets' own), under a virtual X server with the stand-in library
# STAND_INS preloaded, and compares the SDL calls it made with the file EXPECTED (--record
# writes it). Hornets is played by a script of keys and ended with Esc; any other set must end
# by itself.
set -euo pipefail
program=${1:?usage: sdl_calls.sh PROGRAM STAND_INS FOLDER ROMS SET EXPECTED XVFB_SCRIPT [--record]}
stand_ins=${2:?} folder=${3:?} roms=${4:?} set=${5:?} expected=${6:?} xvfb=${7:?} record=${8:-}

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

# The run's own folder: the set, the samples and the icon, as the build lays them out.
mkdir "$scratch/run"
ln -s "$roms" "$scratch/run/roms"
ln -s "$folder/samp" "$folder/ICON" "$scratch/run/"
log=$scratch/calls
# The stand-ins first, then whatever the caller preloads already.
preload="$stand_ins${LD_PRELOAD:+ $LD_PRELOAD}"
(cd "$scratch/run" && CABINET_SDL_LOG=$log LD_PRELOAD=$preload SDL_VIDEODRIVER=x11 \
  SDL_AUDIODRIVER=dummy exec "$program" "$set" >"$scratch/out" 2>&1) &
pid=$!
# Hornets: the moves and fire in the attract mode (a game would start sounds whenever its play
# reaches them, at moments no script holds), then every operator key, each held a while so that
# the game reads it, full screen on and off, and last Esc.
press() {
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
  sleep 0.2
}
if [ "$set" = hornets ]; then
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "sdl_calls.sh: no window" >&2; cat "$scratch/out" >&2; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep 1
  for key in Left space Right bracketleft bracketright backslash c c Prior f f r Escape; do
    press "$key"
  done
fi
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
