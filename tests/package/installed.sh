#!/usr/bin/env bash
# usage: installed.sh DEB
# The package on a fresh Debian 12 system where it is not installed, run as root there (by
# scripts/check-install in a bare root; by scripts/fresh-root --first in its still clean root,
# and by tests/package/in-fresh-root.sh there after the README's commands): DEB installed with
# apt alone, every library the programs need found and their SDL sdl12-compat's; then, as a
# player whose home is empty, `cabinet --version`, cabinet-monitor with a script that steps,
# quits and saves the screen, and cabinet started as the menu starts it under Xvfb for 5 s
# (silent by the launcher's own choice where the system has no sound device), its window
# (found by its title) showing that screen; RetroArch listing and running the installed core when the package has
# one; then `apt purge cabinet` leaving no file of the package, the player's own folder kept.
# Last it puts the system back as it found it: every package installed since it began (the
# package's dependencies, the test's own tools) purged, the system's list of packages then the
# same as at the start, and the player gone with their home, so that scripts/fresh-root's
# README commands meet a fresh machine after it. apt's package lists stay fetched; the
# archives it fetched go.
set -euo pipefail
deb=$(realpath "${1:?usage: installed.sh DEB}")
work=$(mktemp -d /tmp/check-install.XXXXXX)
chmod 1777 "$work"  # the player writes its shot there
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
step() { echo "== $*"; }
fail() { echo "FAILED: $*"; exit 1; }

# The packages installed at the start, each with its state.
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' | awk '$1 != "un" {print}' | sort
}
installed_packages >"$work/packages-before"

step "apt install ./$(basename "$deb")"
apt-get update -qq
(cd "$(dirname "$deb")" && apt-get install -y -q "./$(basename "$deb")") || fail "apt could not install it"
dpkg-query -W -f='${Version}\n' cabinet
dpkg -L cabinet | sort >"$work/files"

step "every library found, and SDL from sdl12-compat"
while read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = 177ELF ] || continue
  ldd "$file" >"$work/ldd" 2>&1 || fail "ldd $file: $(cat "$work/ldd")"
  if grep -q 'not found' "$work/ldd"; then fail "$file misses: $(grep 'not found' "$work/ldd")"; fi
  echo "$file: $(grep -c '=>' "$work/ldd") libraries, none missing"
done <"$work/files"
sdl=$(ldd /usr/lib/games/cabinet/cabinet | awk '/libSDL-1.2/ {print $3}')
owner=$(dpkg -S "$(readlink -f "$sdl")" | cut -d: -f1)
echo "libSDL-1.2 is $(readlink -f "$sdl"), from $owner"
[ "$owner" = libsdl1.2-compat ] || fail "the SDL is $owner's, not sdl12-compat's"

# A player whose home is empty.
useradd -M -d /home/newcomer -s /bin/bash newcomer
mkdir -m 0755 /home/newcomer && chown newcomer: /home/newcomer
as_player() { runuser -u newcomer -- env -i HOME=/home/newcomer PATH=/usr/games:/usr/bin:/bin "$@"; }

step "cabinet --version"
version=$(cd /home/newcomer && as_player cabinet --version)
echo "$version"
[ "$version" = "cabinet $(dpkg-query -W -f='${Version}' cabinet)" ] || fail "cabinet --version"

step "cabinet-monitor with a script that steps and quits"
(cd /home/newcomer && printf 'frame 62\ns 3\nregs\nshot %s\nq\n' "$work/title.bmp" |
  as_player SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy cabinet-monitor hornets) || fail "the monitor's script ended with $?"
[ -s "$work/title.bmp" ] || fail "the monitor's shot is missing"

step "cabinet under Xvfb for 5 s"
apt-get install -y -q --no-install-recommends xvfb xdotool imagemagick >/dev/null
# The server picks a free display and writes its number when it is ready for clients.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$number
# Started as the menu starts it. A system with no sound device at all, as these roots are, gets
# its game silent from the launcher itself; where there is one, SDL's null driver is asked for.
command=$(sed -n 's/^Exec=//p' /usr/share/applications/*cabinet*.desktop)
echo "the menu's command: $command"
sound=()
if [ -e /dev/snd ]; then sound=(SDL_AUDIODRIVER=dummy); fi
(cd /home/newcomer && exec runuser -u newcomer -- env -i HOME=/home/newcomer PATH=/usr/games:/usr/bin:/bin \
  DISPLAY=$display ${sound[@]+"${sound[@]}"} $command >"$work/cabinet.out" 2>&1) &
game=$!
started=$SECONDS
window=$(DISPLAY=$display timeout 5 xdotool search --sync --name '^8080 Arcade Cabinet$' | head -n 1) ||
  fail "no window titled 8080 Arcade Cabinet: $(cat "$work/cabinet.out")"
DISPLAY=$display xdotool getwindowgeometry "$window"
shots=0
while [ $((SECONDS - started)) -lt 5 ]; do
  DISPLAY=$display import -window "$window" "$work/shot-$shots.png" 2>/dev/null || true
  shots=$((shots + 1))
  sleep 0.5
done
kill -0 "$game" 2>/dev/null || fail "cabinet ended within 5 s: $(cat "$work/cabinet.out")"
kill "$game"; wait "$game" 2>/dev/null || true
kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
cat "$work/cabinet.out"
if [ ! -e /dev/snd ]; then
  grep -qx "cabinet: no sound device here, so without sound" "$work/cabinet.out" ||
    fail "with no sound device the launcher did not say it plays without sound"
fi
ls /home/newcomer/.local/share/cabinet /home/newcomer/.local/share/cabinet/roms

# The window's picture, brought down by its whole factor, is the title screen the monitor drew.
step "the window showed hornets' title screen"
convert "$work/title.bmp" -depth 8 "$work/title.png"
matched=
for shot in "$work"/shot-*.png; do
  [ -s "$shot" ] || continue
  size=$(identify -format '%wx%h' "$shot")
  factor=$((${size#*x} / 256))
  convert "$shot" -sample "$((100 / factor))%" -depth 8 "$work/small.png"
  wrong=$(compare -metric AE -fuzz 3% "$work/small.png" "$work/title.png" null: 2>&1 || true)
  echo "$(basename "$shot"): a $size window (${factor}x), $wrong pixels differ from the title screen"
  if [ "$wrong" = 0 ]; then matched=$shot; fi
done
[ -n "$matched" ] || fail "the window never showed hornets' title screen"

if grep -q '/libretro/cabinet_libretro.so$' "$work/files"; then
  step "RetroArch lists and runs the installed core"
  apt-get install -y -q --no-install-recommends retroarch >/dev/null
  ls /usr/share/libretro/info/cabinet_libretro.info
  grep -x 'display_name = "8080 Arcade Cabinet"' /usr/share/libretro/info/cabinet_libretro.info ||
    fail "the core's info file does not name it 8080 Arcade Cabinet, as RetroArch lists it"
  # RetroArch's null drivers: no window or sound device is needed to run the core's frames.
  printf 'video_driver = "null"\naudio_driver = "null"\ninput_driver = "null"\n' >"$work/null.cfg"
  (cd /home/newcomer && as_player timeout 30 retroarch --verbose "--appendconfig=$work/null.cfg" \
    --max-frames=120 -L cabinet_libretro /usr/share/games/cabinet/roms/hornets/hornets.h \
    >"$work/retroarch.log" 2>&1) || fail "RetroArch ended with $?: $(tail "$work/retroarch.log")"
  core=/usr/lib/x86_64-linux-gnu/libretro/cabinet_libretro.so
  grep -F "\"cabinet_libretro\" matches core file \"$core\"" "$work/retroarch.log" ||
    fail "RetroArch did not find the installed core by its name: $(tail "$work/retroarch.log")"
  grep -F 'Content ran for a total of' "$work/retroarch.log" ||
    fail "RetroArch did not run the core: $(tail "$work/retroarch.log")"
else
  echo "== the package has no RetroArch core: its check is skipped"
fi

step "apt purge cabinet"
apt-get purge -y -q cabinet
left=0
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder that stays is the system's or another package's, else dpkg would have taken it.
  if [ -d "$path" ] && { [ "$path" = /. ] || dpkg -S "$path" >/dev/null 2>&1; }; then continue; fi
  echo "left behind: $path"
  left=$((left + 1))
done <"$work/files"
[ "$left" -eq 0 ] || fail "$left of the package's files stayed"
echo "none of the $(wc -l <"$work/files") paths of the package stayed"
[ -L /home/newcomer/.local/share/cabinet/roms/hornets ] || fail "the player's own folder went too"
echo "the player's folder stays: $(ls /home/newcomer/.local/share/cabinet)"

step "every package installed since the start purged"
userdel newcomer || fail "the player newcomer could not be removed"
rm -rf /home/newcomer
installed_packages >"$work/packages-after"
mapfile -t added < <(comm -13 <(awk '{print $2}' "$work/packages-before") \
  <(awk '{print $2}' "$work/packages-after"))
echo "${#added[@]} packages to purge"
if [ ${#added[@]} -gt 0 ]; then apt-get purge -y -q "${added[@]}" >"$work/purge.log" 2>&1 ||
  fail "apt could not purge them: $(tail "$work/purge.log")"; fi
installed_packages >"$work/packages-after"
if ! diff "$work/packages-before" "$work/packages-after"; then
  fail "the system's packages are not those of the start (above, < at the start, > now)"
fi
echo "the $(wc -l <"$work/packages-after") packages of the start, each as it was, and no other"
# The archives apt fetched for them go too.
apt-get clean
echo "passed: installed, ran and purged cleanly"
rm -rf "$work"
