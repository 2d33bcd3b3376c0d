#!/usr/bin/env bash
# usage: check.sh stage STAGE BUILD | check.sh CHECK STAGE PACKAGING
# The installed cabinet's checks, on a tree staged from the build's install rules (as
# scripts/package stages it): `stage` makes the tree; each other CHECK looks at it and ends with
# 0 when it holds, 1 when it does not, and 77 (a skip) when the tool it needs is missing.
set -euo pipefail
check=${1:?usage: check.sh CHECK STAGE ...}
stage=${2:?usage: check.sh CHECK STAGE ...}
packaging=${3:-}
root=$stage/usr
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
needs() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "skipped: $1 is not installed (scripts/setup installs it)"
    exit 77
  fi
}

# The staged tree, as the package holds it.
stage() {
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$packaging" --prefix /usr >/dev/null
}

desktop_entry() {
  needs desktop-file-validate
  local entry=$root/share/applications/org.example.cabinet.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate on $entry"
  grep -qx 'Name=8080 Arcade Cabinet' "$entry" || fail "the entry's name"
  grep -qx 'Categories=Game;ArcadeGame;' "$entry" || fail "the entry's categories"
  local icon
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 32 48 192 512; do
    local file=$root/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$file" ] || { fail "no icon $file"; continue; }
    local shown
    shown=$(identify -format '%wx%h' "$file" 2>/dev/null || echo unknown)
    [ "$shown" = "${size}x$size" ] || fail "$file is $shown, not ${size}x$size"
  done
}

metainfo() {
  needs appstreamcli
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.example.cabinet.metainfo.xml" ||
    fail "appstreamcli validate"
}

manual_pages() {
  needs man
  local page
  for page in man6/cabinet.6.gz man1/cabinet-monitor.1.gz; do
    [ -f "$root/share/man/$page" ] || { fail "no manual page $page (is scdoc installed?)"; continue; }
    local warnings
    warnings=$(MANWIDTH=80 man --warnings -l "$root/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  done
}

# Every command of the monitor's table, as its help lists it (each name and short form), is an
# entry of the manual page: a line that starts with it in bold, or shows it in bold after a
# comma as a short form.
monitor_commands_in_page() {
  local page=$packaging/cabinet-monitor.1.scd listing forms=()
  listing=$(cd "$root/share/games/cabinet" && printf 'help\n' |
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$root/lib/games/cabinet/cabinet-monitor" 2>&1) ||
    true
  local line
  while IFS= read -r line; do
    [[ $line =~ ^\ \ ([a-z]+) ]] || continue
    forms+=("${BASH_REMATCH[1]}")
    if [[ $line =~ \(also\ ([a-z, ]+)\) ]]; then
      local short
      for short in ${BASH_REMATCH[1]//,/ }; do forms+=("$short"); done
    fi
  done <<<"$listing"
  [ ${#forms[@]} -ge 30 ] || fail "help listed only ${#forms[@]} commands: $listing"
  local form
  for form in "${forms[@]}"; do
    grep -qE "^\*$form\*( |,|$)|, \*$form\*( |$)" "$page" ||
      fail "the monitor's command '$form' has no entry in $page"
  done
  echo "${#forms[@]} names and short forms of the monitor's commands, each in the page"
}

# The launchers from the staged tree, as a player runs them: on SDL's dummy drivers, each in an
# empty home of its own, the monitor reading a script.
launchers() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  local games=$root/games/cabinet monitor=$root/bin/cabinet-monitor
  local data=$root/share/games/cabinet
  local version
  version=$(cd "$data" && printf 'q\n' | SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$root/lib/games/cabinet/cabinet-monitor" 2>/dev/null |
    sed -n 's/^=== 8080a Simulator version \(.*\) ===$/\1/p')

  # The test's environment less what the launchers look at (a sanitizer's settings stay), on
  # SDL's dummy drivers.
  local clean=(-u XDG_DATA_HOME -u CABINET_SCALE -u SDL12COMPAT_WINDOW_SCALING
    -u SDL12COMPAT_SCALE_METHOD -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy
    SDL_AUDIODRIVER=dummy)
  # run NAME HOME FOLDER SCRIPT LAUNCHER ARGS...: the launcher's output in $out, status in $status
  run() {
    local home=$2 folder=$3 script=$4
    shift 4
    mkdir -p "$home" "$folder"
    status=0
    out=$(cd "$folder" && printf '%b' "$script" |
      env "${clean[@]}" HOME="$home" ${xdg:+XDG_DATA_HOME=$xdg} "$@" 2>&1) || status=$?
  }
  local xdg=

  for launcher in "$games" "$monitor"; do
    local name
    name=$(basename "$launcher")
    run "$name --version" "$scratch/h0" "$scratch/w0" '' "$launcher" --version
    [ "$status" = 0 ] && [ "$out" = "$name $version" ] ||
      fail "$name --version said '$out' ($status), not '$name $version' as the banner"
    run "$name --help" "$scratch/h0" "$scratch/w0" '' "$launcher" --help
    [ "$status" = 0 ] && [[ $out == "usage: $name [SET]"* ]] || fail "$name --help said '$out' ($status)"
  done
  [ ! -e "$scratch/h0/.local" ] || fail "--version or --help made the player's folder"

  # First use, in a folder without roms/: the player's folder is made, leading to the game, and
  # the monitor runs hornets from there, its first bytes those of the installed image.
  local first
  first=$(od -An -tx1 -N4 "$data/roms/hornets/hornets.h" | tr 'a-f' 'A-F' | tr -s ' ')
  run "first use" "$scratch/h1" "$scratch/w1" 'x 0 4\nq\n' "$monitor" hornets
  local own=$scratch/h1/.local/share/cabinet
  [ "$status" = 0 ] || fail "the monitor's first use ended with $status: $out"
  [[ $out == *"made $own for your own sets"* ]] || fail "first use did not say it made $own: $out"
  [[ $out != *"could not be read"* ]] || fail "first use did not find hornets: $out"
  [[ $(echo "$out" | grep '^0000' | tr -s ' ') == *"$first"* ]] ||
    fail "the monitor's ROM does not start with the installed$first: $out"
  for part in roms/hornets samp ICON; do
    [ "$(readlink -f "$own/$part")" = "$(readlink -f "$data/$part")" ] ||
      fail "$own/$part does not lead to the installed $part"
  done

  # Again, with a sample folder and an icon of the player's own in place of the links: they
  # stay theirs.
  rm "$own/samp" "$own/ICON" && mkdir "$own/samp" && touch "$own/samp/0.wav" "$own/ICON"
  run "second use" "$scratch/h1" "$scratch/w1" 'q\n' "$monitor" hornets
  [[ $out != *"made $own"* ]] || fail "the second use made the folder again: $out"
  [ -d "$own/samp" ] && [ ! -L "$own/samp" ] && [ -f "$own/samp/0.wav" ] ||
    fail "the player's own samp/ was replaced"
  [ -f "$own/ICON" ] && [ ! -L "$own/ICON" ] || fail "the player's own ICON was replaced"

  # XDG_DATA_HOME names where the folder goes.
  xdg=$scratch/xdg
  run "XDG_DATA_HOME" "$scratch/h2" "$scratch/w2" 'q\n' "$monitor"
  xdg=
  [ -L "$scratch/xdg/cabinet/roms/hornets" ] || fail "no folder in XDG_DATA_HOME: $out"
  [ ! -e "$scratch/h2/.local" ] || fail "a folder in HOME despite XDG_DATA_HOME"

  # Started in a folder with roms/, it runs there (here an empty one: no set at all loads).
  mkdir -p "$scratch/w3/roms"
  run "a folder with roms/" "$scratch/h3" "$scratch/w3" 'q\n' "$monitor" hornets
  [[ $out == *"ROM 'roms/hornets/hornets.h' could not be read."* ]] ||
    fail "the monitor did not run in the folder with roms/: $out"
  [ ! -e "$scratch/h3/.local" ] || fail "a folder with roms/ still made the player's folder"

  # Any other argument goes to the program as it is: --version with another is a set's name.
  run "--version with more" "$scratch/h4" "$scratch/w4" 'q\n' "$monitor" --version more
  [[ $out == *"ROM 'roms/--versio/--versio.h' could not be read."* ]] ||
    fail "'--version more' was not the program's set name: $out"

  # The game's launcher: hornets runs from the player's folder, its window scaled as
  # scripts/play scales it (with no display to ask, at the factor asked for).
  mkdir -p "$scratch/h5" "$scratch/w5"
  (cd "$scratch/w5" && exec env "${clean[@]}" HOME="$scratch/h5" CABINET_SCALE=3 "$games" hornets \
    >"$scratch/game.out" 2>&1) &
  local pid=$! environment=
  for _ in $(seq 50); do
    sleep 0.1
    environment=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null || true)
    [[ $environment == *SDL12COMPAT_WINDOW_SCALING* ]] && break
  done
  sleep 1
  kill "$pid" 2>/dev/null || fail "the game ended by itself: $(cat "$scratch/game.out")"
  wait "$pid" 2>/dev/null || true
  [[ $environment == *SDL12COMPAT_WINDOW_SCALING=3* && $environment == *SDL12COMPAT_SCALE_METHOD=nearest* ]] ||
    fail "the game's scaling was not set: $environment"
  grep -q "=== 8080a Simulator version $version ===" "$scratch/game.out" ||
    fail "the game did not start: $(cat "$scratch/game.out")"
  ! grep -q "could not be read\|No ROM set" "$scratch/game.out" ||
    fail "the game did not find hornets: $(cat "$scratch/game.out")"

  # With no sound device seen (no /dev/snd, no sound server, no driver chosen), the game's
  # launcher says so and the game plays silent on SDL's null device, instead of ending at once.
  if [ -e /dev/snd ]; then
    echo "this machine has /dev/snd: the start with no sound device is not tried here"
  else
    mkdir -p "$scratch/h6" "$scratch/w6" "$scratch/runtime"
    (cd "$scratch/w6" && exec env "${clean[@]}" env -u SDL_AUDIODRIVER -u PULSE_SERVER \
      XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch/h6" "$games" hornets \
      >"$scratch/silent.out" 2>&1) &
    pid=$!
    environment=
    for _ in $(seq 50); do
      sleep 0.1
      environment=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null || true)
      [[ $environment == *SDL12COMPAT_WINDOW_SCALING* ]] && break
    done
    sleep 1
    kill "$pid" 2>/dev/null || fail "with no sound device the game ended: $(cat "$scratch/silent.out")"
    wait "$pid" 2>/dev/null || true
    grep -qx "cabinet: no sound device here, so without sound" "$scratch/silent.out" ||
      fail "the launcher did not say it plays without sound: $(cat "$scratch/silent.out")"
    grep -qx SDL_AUDIODRIVER=dummy <<<"$environment" ||
      fail "the game was not given SDL's null sound: $environment"
    grep -q "=== 8080a Simulator version $version ===" "$scratch/silent.out" ||
      fail "the game did not start without sound: $(cat "$scratch/silent.out")"
  fi

  # The installed settings' choice, case by case: where a sound device, a sound server or a
  # driver of the user's own is there, nothing changes. Each case: what is set, then the
  # driver the program gets and the lines said.
  # A file of a sound server's name that is no socket is no server.
  : >"$scratch/h6/pipewire-0"
  local cases=(
    "PULSE_SERVER=unix:/elsewhere|pulse|"
    "SDL_AUDIODRIVER=disk|disk|"
    "XDG_RUNTIME_DIR=$scratch/h6|dummy|no sound device here, so without sound"
  )
  # The sound servers' sockets, made where python3 is there to make them.
  if command -v python3 >/dev/null 2>&1; then
    local socket
    for socket in pipewire/pipewire-0 pulse/pulse/native; do
      mkdir -p "$(dirname "$scratch/$socket")"
      python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
        "$scratch/$socket"
    done
    cases+=("XDG_RUNTIME_DIR=$scratch/pipewire|pipewire|" "XDG_RUNTIME_DIR=$scratch/pulse|pulse|")
  else
    echo "python3 is missing: the starts beside a sound server's socket are not tried"
  fi
  local entry setting expected said
  for entry in "${cases[@]}"; do
    IFS='|' read -r setting expected said <<<"$entry"
    if [ -e /dev/snd ] && [ "$expected" = dummy ]; then continue; fi
    # A sound server's own driver is SDL's to find: none is set.
    if [ "$expected" = pipewire ] || [ "$expected" = pulse ]; then expected=; fi
    out=$(env -u SDL_AUDIODRIVER -u PULSE_SERVER -u XDG_RUNTIME_DIR "$setting" bash -c \
      '. "$1"; notes=(); sound_fallback; echo "${SDL_AUDIODRIVER:-}|${notes[*]}"' settings \
      "$root/lib/games/cabinet/launch-settings")
    [ "$out" = "$expected|$said" ] || fail "with $setting the sound settings were '$out', not '$expected|$said'"
  done
}

case $check in
  stage | desktop_entry | metainfo | manual_pages | monitor_commands_in_page | launchers) "$check" ;;
  *) echo "usage: check.sh stage STAGE BUILD | check.sh CHECK STAGE PACKAGING" >&2; exit 2 ;;
esac
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "passed: $check"
