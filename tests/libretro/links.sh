#!/usr/bin/env bash
# usage: links.sh LIBRARY
# The core's library imports no SDL function and no exit, _exit or abort, and needs no SDL
# library.
set -euo pipefail
library=${1:?usage: links.sh LIBRARY}
imports=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//')
bad=$(grep -E '^(SDL_.*|exit|_exit|_Exit|abort|quick_exit)$' <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "links.sh: $library imports: $bad" >&2
  exit 1
fi
if ldd "$library" | grep -i sdl; then
  echo "links.sh: $library needs SDL" >&2
  exit 1
fi
echo "imports: $(wc -l <<<"$imports"), none of SDL or exit; no SDL library"
