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
  [ "$(basename "$exe")" = host_path_bench.exe ] && continue
  found=1
  echo "== $(basename "$exe")"
  "$win/wine-run" "$exe"
done
[ "$found" -eq 1 ] || { echo "no benchmark programs in $win/bin" >&2; exit 1; }

# The 32-bit library beside the 64-bit bridge, in the 64-bit tree's prefix
# (where both run): each size in turns, three rounds, the median of each.
win64=${NORV_WIN64_BUILD:-$(dirname "$win")/win64}
if [ -x "$win64/wine-run" ] && [ -f "$win/bin/x64/host_path_bench.exe" ]; then
  echo "== host_path_bench: the 32-bit library and the 64-bit bridge"
  WINEPREFIX="$win64/wineprefix" wineserver -p15 </dev/null >/dev/null 2>&1 || true
  # A folder of its own, without the norv.cfg of the runs above: the default
  # log level, as a user has it.
  mkdir -p "$out/host_path"
  cd "$out/host_path"
  rm -f norv.cfg
  rows="$out/host_path.csv"
  : >"$rows"
  for round in 1 2 3; do
    for size in 720p 1080p 2160p; do
      for exe in "$win/bin/host_path_bench.exe" "$win/bin/x64/host_path_bench.exe"; do
        "$win64/wine-run" "$exe" "$size" >>"$rows" || true
      done
    done
  done
  sort -t, -k2,2 -k1,1n "$rows" | awk -F, '
    function median(list, n,   a, i, j, t) {
      n = split(list, a, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return a[int((n + 1) / 2)]
    }
    { key = $1 "," $2; sizes[$2] = 1
      for (f = 3; f <= 7; f++) v[key, f] = v[key, f] " " $f }
    END {
      printf "%-6s %-4s %10s %9s %9s %12s %12s %16s\n", "size", "bits", "frame_us", "copy_us", "call_us", "first_init_ms", "next_init_ms", "overhead_copies"
      split("720p 1080p 2160p", order, " ")
      for (s = 1; s <= 3; s++) {
        size = order[s]; if (!(size in sizes)) continue
        for (b = 32; b <= 64; b += 32) {
          key = b "," size
          for (f = 3; f <= 7; f++) m[f] = median(v[key, f])
          extra = ""
          if (b == 64) extra = sprintf("%.1f", (m[3] - base) / m[4])
          else base = m[3]
          printf "%-6s %-4s %10.0f %9.0f %9.1f %12.0f %12.0f %16s\n", size, b, m[3], m[4], m[5], m[6], m[7], extra
        }
      }
    }' | tee "$out/host_path.txt"
fi
echo "figures and CSV files are in $out"
