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
# (where both run): each size in turns, five rounds, the median of each; once
# with the stand-in's own lossless pictures (as large as the raw frames, so
# the way back costs a frame-sized copy more), once with libx264's pictures
# at a hardware encoder's bit rates, replayed by the stand-in, whose way back
# costs what a real driver's does.
win64=${NORV_WIN64_BUILD:-$(dirname "$win")/win64}
if [ -x "$win64/wine-run" ] && [ -f "$win/bin/x64/host_path_bench.exe" ]; then
  echo "== host_path_bench: the 32-bit library and the 64-bit bridge"
  WINEPREFIX="$win64/wineprefix" wineserver -p15 </dev/null >/dev/null 2>&1 || true
  # A folder of its own, without the norv.cfg of the runs above: the default
  # log level, as a user has it.
  mkdir -p "$out/host_path"
  cd "$out/host_path"
  rm -f norv.cfg
  streams=lossless
  if command -v ffmpeg >/dev/null 2>&1; then
    streams="lossless x264"
    for entry in 720p:1280x720:5M 1080p:1920x1080:8M 2160p:3840x2160:30M; do
      size=${entry%%:*}; rest=${entry#*:}
      [ -s "$size.h264" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${rest%%:*}:rate=30" -frames:v 200 \
        -c:v libx264 -preset ultrafast -bf 0 -g 30 -b:v "${rest#*:}" -f h264 "$size.h264"
    done
  fi
  rows="$out/host_path.csv"
  : >"$rows"
  for round in 1 2 3 4 5; do
    for stream in $streams; do
      for size in 720p 1080p 2160p; do
        behaviour=
        [ "$stream" = x264 ] && behaviour="replay=$size.h264"
        for exe in "$win/bin/host_path_bench.exe" "$win/bin/x64/host_path_bench.exe"; do
          NORV_SOFT_ENCODER_BEHAVIOUR=$behaviour "$win64/wine-run" "$exe" "$size" | sed "s/^/$stream,/" >>"$rows" || true
        done
      done
    done
  done
  awk -F, '
    function median(list, n,   a, i, j, t) {
      n = split(list, a, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return a[int((n + 1) / 2)]
    }
    # Fields: stream, then the program'"'"'s own (bits, size, frame_us, ...).
    { key = $1 "," $2 "," $3; seen[$1 "," $3] = 1
      for (f = 4; f <= 13; f++) v[key, f] = v[key, f] " " $f }
    END {
      printf "%-8s %-6s %-4s %9s %9s %8s %9s %8s %10s %11s %14s %13s %16s %14s %15s %16s %13s\n", "stream", "size", "bits", "frame_us", "cycle_us", "copy_us", "cold_copy", "call_us", "encode_us", "latency_us", "first_init_ms", "next_init_ms", "first_encode_ms", "overhead_mean", "overhead_cycle", "overhead_encode", "overhead_cold"
      split("lossless x264", kinds, " ")
      split("720p 1080p 2160p", order, " ")
      for (k = 1; k <= 2; k++) for (s = 1; s <= 3; s++) {
        stream = kinds[k]; size = order[s]; if (!((stream "," size) in seen)) continue
        # Without the 32-bit row there is nothing to set the 64-bit one against.
        if (!((stream ",32," size, 4) in v)) continue
        for (b = 32; b <= 64; b += 32) {
          key = stream "," b "," size
          if (!((key, 4) in v)) continue
          for (f = 4; f <= 13; f++) m[f] = median(v[key, f])
          mean = cycle = encode = cold = ""
          if (b == 64) {
            mean = sprintf("%.1f", (m[4] - base[4]) / m[5])
            cycle = sprintf("%.1f", (m[12] - base[12]) / m[5])
            encode = sprintf("%.1f", (m[9] - base[9]) / m[5])
            cold = sprintf("%.1f", (m[4] - base[4]) / m[13])
          } else for (f = 4; f <= 13; f++) base[f] = m[f]
          printf "%-8s %-6s %-4s %9.0f %9.0f %8.0f %9.0f %8.1f %10.0f %11.0f %14.0f %13.0f %16.1f %14s %15s %16s %13s\n", stream, size, b, m[4], m[12], m[5], m[13], m[6], m[9], m[10], m[7], m[8], m[11], mean, cycle, encode, cold
        }
      }
    }' "$rows" | tee "$out/host_path.txt"
fi
echo "figures and CSV files are in $out"
