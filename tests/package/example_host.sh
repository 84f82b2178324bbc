#!/bin/sh
# The example host as a user runs it: a raw I420 clip in, H.264 with global
# headers out, decoded by ffmpeg to exactly the clip; and its answers when
# the library's folder is wrong.
#   example_host.sh WIN_BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
. "$(dirname "$0")/../support/wine_case.sh"
use_prefix "$build" shared
enter_case_folder "$work"
start_prefix

fail() {
  echo "FAIL (example host): $*" >&2
  if [ -s err.txt ]; then echo "--- its stderr:" >&2; tr -d '\r' <err.txt | tail -n 15 >&2; fi
  exit 1
}

host=$build/bin/minimal_host.exe
folder=$("$run" winepath -w "$build/bin" 2>/dev/null | tr -d '\r')

# round_trip SIZE FRAMES
round_trip() {
  ffmpeg -v error -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" -pix_fmt yuv420p -f rawvideo -y in.yuv
  rc=0
  "$run" "$host" "$folder" "${1%x*}" "${1#*x}" in.yuv out.h264 </dev/null >out.txt 2>err.txt || rc=$?
  [ "$rc" -eq 0 ] || fail "$1: exit code $rc"
  # The stream opens with the SPS from NORVGetSPSPPS.
  [ "$(head -c 5 out.h264 | od -An -tx1 | tr -d ' \n')" = 0000000167 ] || fail "$1: out.h264 does not open with an SPS"
  ffmpeg -v error -f h264 -i out.h264 -f rawvideo -pix_fmt yuv420p -y dec.yuv || fail "$1: ffmpeg cannot decode out.h264"
  cmp -s in.yuv dec.yuv || fail "$1: out.h264 does not decode to the clip ($(wc -c <dec.yuv) of $(wc -c <in.yuv) bytes)"
  # A host that follows the reference leaves no ERROR line but the probe's.
  errors=$(grep ' ERROR ' norv.log | grep -v 'No AMD AGP Driver found' || true)
  [ -z "$errors" ] || fail "$1: norv.log holds ERROR lines: $errors"
}

round_trip 320x240 40
round_trip 642x362 13
# An encoder that holds pictures back gives them up only at the end of the
# stream: the example's end must collect them all.
NORV_SOFT_ENCODER_BEHAVIOUR=latency=3,packaging=au,aud round_trip 320x240 20

rc=0
"$run" "$host" 'C:\no\such\folder' 320 240 in.yuv out.h264 </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 2 ] || fail "a folder without Norvane.dll: exit code $rc, expected 2"
grep -q 'cannot load C:\\no\\such\\folder\\Norvane.dll' err.txt || fail "a folder without Norvane.dll is not named"
rc=0
"$run" "$host" "$folder" 320 >out.txt 2>err.txt </dev/null || rc=$?
[ "$rc" -eq 1 ] && grep -q usage err.txt || fail "a short command line: exit code $rc"
echo "ok (example host)"
