#!/bin/sh
# run-benchmarks.sh WIN_BUILD_DIR: runs every benchmark program of the Windows
# build under Wine, one after another, from a scratch folder of its own.
set -eu
win=$(cd "$1" && pwd)
out="$win/benchrun"
mkdir -p "$out"
cd "$out"
WINEPREFIX="$win/wineprefix" wineserver -p15 </dev/null >/dev/null 2>&1 || true
"$win/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
found=0
for exe in "$win"/bin/*_bench.exe; do
  [ -f "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$win/wine-run" "$exe"
done
[ "$found" -eq 1 ] || { echo "no benchmark programs in $win/bin" >&2; exit 1; }
echo "figures and CSV files are in $out"
