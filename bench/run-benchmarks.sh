#!/bin/sh
# run-benchmarks.sh WIN_BUILD_DIR [host_path]: runs every benchmark program
# of the Windows build under Wine, one after another, from a scratch folder of
# its own; with host_path only host_path_bench's rounds (NORV_BENCH_ROUNDS of
# them, 5 unless set).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
win=$(cd "$1" && pwd)
out="$win/benchrun"
mkdir -p "$out"
cd "$out"
if [ "${2:-}" != host_path ]; then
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
  # The conversion copies at 64 bits too, where the bridge copies the frame.
  copies64=${NORV_WIN64_BUILD:-$(dirname "$win")/win64}
  if [ -x "$copies64/wine-run" ] && [ -f "$win/bin/x64/frame_copy_bench.exe" ]; then
    echo "== frame_copy_bench.exe (64-bit)"
    "$copies64/wine-run" "$win/bin/x64/frame_copy_bench.exe"
  fi
fi

# The 32-bit library beside the 64-bit bridge, in the 64-bit tree's prefix
# (where both run): five rounds, every setting once in each, interleaved;
# with the stand-in's own lossless pictures (as large as the raw frames, so
# the way back costs a frame-sized copy more), with libx264's pictures at a
# hardware encoder's bit rates replayed by the stand-in (its input pin takes
# the push source's samples over the section's slots), the same with an
# encoder that brings its own allocator (each frame copied into its
# samples), and a slow encoder (5 ms a picture, 720p), whose waits the
# threads must sleep through. NORV_BENCH_BEFORE names the bin folder of an
# earlier build (with its x64 folder): its libraries run in the same rounds,
# under this build's benchmark program. Then one session of each under
# WINEDEBUG=+server, whose requests per frame are counted.
win64=${NORV_WIN64_BUILD:-$(dirname "$win")/win64}
if [ -x "$win64/wine-run" ] && [ -f "$win/bin/x64/host_path_bench.exe" ]; then
  echo "== host_path_bench: the 32-bit library and the 64-bit bridge"
  WINEPREFIX="$win64/wineprefix" wineserver -p15 </dev/null >/dev/null 2>&1 || true
  # A folder of its own, without the norv.cfg of the runs above: the default
  # log level, as a user has it.
  mkdir -p "$out/host_path"
  cd "$out/host_path"
  rm -f norv.cfg
  builds="now=$win/bin"
  if [ -n "${NORV_BENCH_BEFORE:-}" ]; then
    before="$out/host_path/before-bin"
    rm -rf "$before"
    mkdir -p "$before/x64"
    for f in Norvane.dll Framewell.dll Pellmark.dll norvbridge32.exe; do cp "$NORV_BENCH_BEFORE/$f" "$before/"; done
    for f in Norvane.dll Pellmark.dll; do cp "$NORV_BENCH_BEFORE/x64/$f" "$before/x64/"; done
    cp "$win/bin/host_path_bench.exe" "$before/"
    cp "$win/bin/x64/host_path_bench.exe" "$before/x64/"
    builds="$builds before=$before"
  fi
  streams=lossless
  if command -v ffmpeg >/dev/null 2>&1; then
    streams="lossless x264 x264-own"
    for entry in 720p:1280x720:5M 1080p:1920x1080:8M 2160p:3840x2160:30M; do
      size=${entry%%:*}; rest=${entry#*:}
      [ -s "$size.h264" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${rest%%:*}:rate=30" -frames:v 200 \
        -c:v libx264 -preset ultrafast -bf 0 -g 30 -b:v "${rest#*:}" -f h264 "$size.h264"
    done
  fi
  behaviour_of() {
    case $1 in
      x264) echo "replay=$2.h264" ;;
      x264-own) echo "replay=$2.h264,own-allocator" ;;
      paced) echo "pace=5" ;;
      *) echo "" ;;
    esac
  }
  # One session: build, stream, size, bits; its row goes to stdout.
  run_one() {
    dir=${1#*=}
    exe="$dir/host_path_bench.exe"
    [ "$4" = 64 ] && exe="$dir/x64/host_path_bench.exe"
    WINEDEBUG=${trace:--all} NORV_SOFT_ENCODER_BEHAVIOUR=$(behaviour_of "$2" "$3") "$win64/wine-run" "$exe" "$3" |
      sed "s/^/${1%%=*},$2,/"
  }
  rows="$out/host_path.csv"
  echo "build,stream,$("$win64/wine-run" "$win/bin/host_path_bench.exe" header | tr -d '\r')" >"$rows"
  round=0
  while [ "$round" -lt "${NORV_BENCH_ROUNDS:-5}" ]; do
    round=$((round + 1))
    for stream in $streams paced; do
      for size in 720p 1080p 2160p; do
        [ "$stream" = paced ] && [ "$size" != 720p ] && continue
        for build in $builds; do
          for bits in 32 64; do run_one "$build" "$stream" "$size" "$bits" >>"$rows" || true; done
        done
      done
    done
  done
  # The wineserver writes the trace of +server, to the error output of the
  # process that started it: each counted session starts a server of its own.
  stop_server() {
    WINEPREFIX="$win64/wineprefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$win64/wineprefix" wineserver -w </dev/null >/dev/null 2>&1 || true
  }
  counts="$out/host_path_requests.csv"
  : >"$counts"
  for build in $builds; do
    for stream in $streams; do
      for size in 720p 1080p 2160p; do
        for bits in 32 64; do
          stop_server
          trace=+server
          run_one "$build" "$stream" "$size" "$bits" 2>trace.txt >/dev/null || true
          trace=
          stop_server
          echo "${build%%=*},$stream,$size,$bits,$(awk -f "$here/count_server_requests.awk" trace.txt)" >>"$counts"
          rm -f trace.txt
        done
      done
    done
  done
  awk -v counts="$counts" -f "$here/host_path_summary.awk" "$rows" | tr -d '\r' | tee "$out/host_path.txt"
fi
echo "figures and CSV files are in $out"
