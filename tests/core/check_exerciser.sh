#!/usr/bin/env bash
# usage: check_exerciser.sh CPMRUN intel|cabinet FILE.COM EXPECTATION...
# Runs a CP/M exerciser and checks its transcript. An expectation is a line pattern that must
# appear (an extended regular expression), or WORD=N: WORD occurs exactly N times. The last
# line must be the totals line given last, exactly. A program that is not there skips the test
# (status 77).
set -euo pipefail
cpmrun=$1 flags=$2 program=$3
shift 3
if [ ! -f "$program" ]; then echo "skipped: $program is not there"; exit 77; fi
out=$("$cpmrun" --flags="$flags" "$program" | tr -d '\r') || { echo "cpmrun failed with $?"; exit 1; }
status=0
totals=${*: -1}
for expectation in "${@:1:$#-1}"; do
  if [[ $expectation =~ ^([^=]+)=([0-9]+)$ ]]; then
    count=$({ grep -o -F -- "${BASH_REMATCH[1]}" <<<"$out" || true; } | wc -l)
    if [ "$count" -ne "${BASH_REMATCH[2]}" ]; then
      echo "expected ${BASH_REMATCH[2]} of '${BASH_REMATCH[1]}', found $count"; status=1
    fi
  elif ! grep -q -E -- "$expectation" <<<"$out"; then
    echo "missing: $expectation"; status=1
  fi
done
last=$(tail -n 1 <<<"$out")
if [ "$last" != "$totals" ]; then echo "last line '$last', expected '$totals'"; status=1; fi
[ $status -eq 0 ] || printf '%s\n' "---- transcript" "$out"
exit $status
