#!/usr/bin/env bash
# usage: check_cpmrun_files.sh CPMRUN
# cpmrun refuses a program it cannot run with one line naming the file and exit status 2:
# a missing file, one that cannot be read (a folder), one too large for the 0x0100-0xFDFF area.
set -euo pipefail
cpmrun=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c $((0xFD00 + 1)) /dev/zero >"$scratch/big.com"
mkdir "$scratch/folder.com"
status=0
for file in "$scratch/missing.com" "$scratch/folder.com" "$scratch/big.com"; do
  set +e
  err=$("$cpmrun" "$file" 2>&1 >/dev/null)
  code=$?
  set -e
  lines=$(printf '%s\n' "$err" | wc -l)
  if [ $code -ne 2 ] || [ "$lines" -ne 1 ] || [[ $err != *"$file"* ]]; then
    echo "for $file: status $code, message '$err'"; status=1
  fi
done
# The largest program that fits is taken: one jump to the warm boot, then padding.
{ printf '\xc3\x00\x00'; head -c $((0xFD00 - 3)) /dev/zero; } >"$scratch/fits.com"
out=$("$cpmrun" "$scratch/fits.com")
if [ "$out" != "instructions=1 cycles=10" ]; then echo "fits.com: '$out'"; status=1; fi
exit $status
