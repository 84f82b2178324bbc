#!/bin/sh
# The main job: a clip through Norvane.dll end to end under Wine (norvenc.exe
# loads the library, the library drives the filter graph and the encoder
# filter), the H.264 decoded by ffmpeg and checked bit-exact against the clip.
#   tools/demo.sh WIN_BUILD_DIR [CLIP.y4m] [norvenc options...]
# Without a clip, a 640x360 test pattern of 60 frames is made with ffmpeg.
# Works in BUILD/demo, where norv.cfg is read and norv.log is written.
set -eu

die() {
  echo "demo: FAILED: $*" >&2
  exit 1
}

[ $# -ge 1 ] || die "usage: demo.sh WIN_BUILD_DIR [CLIP.y4m] [norvenc options...]"
win=$(cd "$1" && pwd)
shift
clip=
case ${1:-} in
  "" | -*) ;;
  *) clip=$1; shift ;;
esac

run=$win/wine-run
exe=$win/bin/norvenc.exe
for f in "$run" "$exe" "$win/bin/Norvane.dll"; do
  [ -e "$f" ] || die "$f is missing: run ./run build"
done
command -v ffmpeg >/dev/null || die "ffmpeg is missing: run ./run deps"

work=$(dirname "$win")/demo
mkdir -p "$work"
if [ -n "$clip" ]; then
  [ -f "$clip" ] || die "no such clip: $clip"
  clip=$(cd "$(dirname "$clip")" && pwd)/$(basename "$clip")
else
  clip=$work/clip.y4m
  echo "demo: making a test clip: ffmpeg testsrc2, 640x360, 25 fps, 60 frames"
  ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 60 -pix_fmt yuv420p \
    -f yuv4mpegpipe -y "$clip" || die "ffmpeg could not make the clip"
fi
cd "$work"
rm -f out.h264 dec.yuv ref.yuv

# Start the prefix's server first, away from our pipes: Wine's helper
# processes would otherwise keep them open after the tool has ended.
WINEPREFIX=$win/wineprefix wineserver -p15 </dev/null >/dev/null 2>&1 || true
"$run" cmd /c exit </dev/null >/dev/null 2>&1 || true

header=$(head -n 1 "$clip")
width=$(echo "$header" | tr ' ' '\n' | sed -n 's/^W//p')
height=$(echo "$header" | tr ' ' '\n' | sed -n 's/^H//p')
[ -n "$width" ] && [ -n "$height" ] || die "$clip is not a YUV4MPEG2 stream"
winclip=$("$run" winepath -w "$clip" </dev/null 2>/dev/null | tr -d '\r')

echo "demo: encoding $clip (${width}x${height}) through Norvane.dll under Wine, in $work"
rc=0
"$run" "$exe" "$@" "$winclip" -o out.h264 </dev/null || rc=$?
[ "$rc" -eq 0 ] || die "norvenc exited with $rc (its message above says why; the library's log is $work/norv.log)"

echo "demo: decoding out.h264 with ffmpeg and comparing it with the clip's frames"
ffmpeg -v error -f h264 -i out.h264 -f rawvideo -pix_fmt yuv420p -y dec.yuv || die "ffmpeg cannot decode out.h264"
ffmpeg -v error -i "$clip" -f rawvideo -pix_fmt yuv420p -y ref.yuv || die "ffmpeg cannot read $clip"
frame=$((width * height * 3 / 2))
ref_bytes=$(wc -c <ref.yuv)
dec_bytes=$(wc -c <dec.yuv)
if ! cmp -s ref.yuv dec.yuv; then
  if [ "$dec_bytes" -ne "$ref_bytes" ]; then
    die "out.h264 decodes to $((dec_bytes / frame)) frames ($dec_bytes bytes), the clip has $((ref_bytes / frame)) ($ref_bytes bytes)"
  fi
  first=$(cmp ref.yuv dec.yuv | sed -n 's/.* byte \([0-9]*\).*/\1/p')
  die "out.h264 decodes to different pictures: the first difference is in frame $(((first - 1) / frame + 1)) (byte $first)"
fi
echo "demo: round trip bit-exact: $((ref_bytes / frame)) frames of ${width}x${height}, $ref_bytes bytes of YUV 4:2:0," \
  "from $(wc -c <out.h264) bytes of H.264 ($work/out.h264)"
