#!/bin/sh
# The recorder example as a user runs it: two raw I420 clips of different
# sizes and patterns recorded at once through the second interface, each to
# its own H.264 file, each decoded by ffmpeg to exactly its own clip; and
# its answer when the library's folder is wrong.
#   example_recorder.sh BUILD_DIR shared|isolated RECORDER_EXE LIBRARY_FOLDER WORK_DIR
# The package's tests run the recorder they built from the unpacked zip
# against its folder; the tree's test runs its own build.
set -eu
build=$1
kind=$2
host=$3
library=$4
work=$5
. "$(dirname "$0")/../support/wine_case.sh"
use_prefix "$build" "$kind"
enter_case_folder "$work"
start_prefix

fail() {
  echo "FAIL (recorder example): $*" >&2
  for f in err.txt out.txt; do
    if [ -s "$f" ]; then echo "--- $f:" >&2; tr -d '\r' <"$f" | tail -n 15 >&2; fi
  done
  exit 1
}

folder=$("$run" winepath -w "$library" 2>/dev/null | tr -d '\r')

# record SIZE1 FRAMES1 SIZE2 FRAMES2
record() {
  ffmpeg -v error -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" -pix_fmt yuv420p -f rawvideo -y first.yuv
  ffmpeg -v error -f lavfi -i "testsrc=size=$3:rate=25" -frames:v "$4" -pix_fmt yuv420p -f rawvideo -y second.yuv
  rm -f norv.log
  rc=0
  "$run" "$host" "$folder" "$1" first.yuv first.h264 "$3" second.yuv second.h264 </dev/null >out.txt 2>err.txt ||
    rc=$?
  [ "$rc" -eq 0 ] || fail "$1 and $3: exit code $rc"
  tr -d '\r' <out.txt >said.txt
  for name in first second; do
    frames=$2
    [ $name = first ] || frames=$4
    grep -q "^$name: $frames frames in, $frames out" said.txt || fail "$1 and $3: the $name recording does not say $frames frames in and out"
    ffmpeg -v error -f h264 -i $name.h264 -f rawvideo -pix_fmt yuv420p -y $name.dec.yuv ||
      fail "$1 and $3: ffmpeg cannot decode $name.h264"
    cmp -s $name.yuv $name.dec.yuv ||
      fail "$1 and $3: $name.h264 does not decode to its clip ($(wc -c <$name.dec.yuv) of $(wc -c <$name.yuv) bytes)"
  done
  # A host that follows the reference leaves no ERROR line but the probe's.
  errors=$(grep ' ERROR ' norv.log | grep -v 'No AMD AGP Driver found' || true)
  [ -z "$errors" ] || fail "$1 and $3: norv.log holds ERROR lines: $errors"
}

record 320x240 40 176x144 25
# An encoder that holds pictures back, and packs an access unit per sample
# with delimiters: the end of each stream must collect them all.
NORV_SOFT_ENCODER_BEHAVIOUR=latency=3,packaging=au,aud record 642x362 13 320x240 30

rc=0
"$run" "$host" 'C:\no\such\folder' 320x240 first.yuv first.h264 176x144 second.yuv second.h264 </dev/null \
  >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 2 ] || fail "a folder without Norvane.dll: exit code $rc, expected 2"
grep -q 'cannot load C:\\no\\such\\folder\\Norvane.dll' err.txt || fail "a folder without Norvane.dll is not named"
echo "ok (recorder example)"
