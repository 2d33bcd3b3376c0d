#!/usr/bin/env bash
# usage: xvfb.sh start STATE | xvfb.sh stop STATE
# start: runs a virtual X server on a free display for the end-to-end tests and writes its
# DISPLAY and process id to the file STATE. stop: ends the server named in STATE.
set -euo pipefail
command=${1:?usage: xvfb.sh start STATE | xvfb.sh stop STATE}
state=${2:?usage: xvfb.sh start STATE | xvfb.sh stop STATE}

case $command in
  start)
    rm -f "$state" "$state.display"
    # The server picks a free display itself and writes its number to fd 3 once it accepts
    # connections. None of its output may stay on the test's own streams, or the test would
    # not end while the server runs. An X server resets when its last client goes, and closes
    # a client that connects meanwhile: with the tests' programs and X tools coming and going,
    # that would now and then turn a program away, so this one never resets.
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset </dev/null >"$state.log" 2>&1 \
      3>"$state.display" &
    pid=$!
    for _ in $(seq 100); do
      if [ -s "$state.display" ]; then
        printf 'DISPLAY=:%s\nPID=%s\n' "$(tr -d '\n' <"$state.display")" "$pid" >"$state"
        exit 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    echo "xvfb.sh: the X server did not start:" >&2
    cat "$state.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
    ;;
  stop)
    [ -f "$state" ] || exit 0
    pid=$(sed -n 's/^PID=//p' "$state")
    if kill "$pid" 2>/dev/null; then
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -f "$state" "$state.display"
    ;;
  *)
    echo "usage: xvfb.sh start STATE | xvfb.sh stop STATE" >&2
    exit 2
    ;;
esac
