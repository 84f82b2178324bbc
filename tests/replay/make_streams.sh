#!/bin/sh
# The real encoders' streams the replay tests feed through the library, made
# at test time from one clip: libx264 (Debian's ffmpeg) and openh264 (the
# native tool openh264_encode). For each stream NAME:
#   NAME.h264          the stream, Annex B
#   NAME.packets       libx264: ffprobe's packets ("size=S|pos=P"), one access unit each
#   NAME.norvrec       openh264: the encoder's own output, one sample per picture
#   NAME.decoded.yuv   ffmpeg's decoding of NAME.h264, what the library's output must decode to
#   make_streams.sh NATIVE_BIN_DIR OUT_DIR
set -eu
native=$1
out=$2
size=176x144
frames=40
encoder=$native/openh264_encode
[ -x "$encoder" ] || { echo "no $encoder: build the native tree first (./run build)" >&2; exit 1; }
mkdir -p "$out"
cd "$out"
rm -f ./*

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v $frames -pix_fmt yuv420p \
  -f rawvideo input.yuv

x264() {
  name=$1
  shift
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s $size -r 25 -i input.yuv -c:v libx264 -g 12 "$@" \
    -f h264 "$name.h264"
  ffprobe -v error -f h264 -show_packets -show_entries packet=pos,size -of compact=p=0 "$name.h264" >"$name.packets"
}

openh264() {
  name=$1
  shift
  "$encoder" 176 144 $frames input.yuv "$name.h264" "$name.norvrec" --idr 12 "$@"
}

x264 x264_aud_slices4 -bf 0 -x264-params aud=1:slices=4
x264 x264_bpyramid -bf 3 -x264-params b-pyramid=normal
openh264 openh264_default
openh264 openh264_prefix_slices2 --prefix-units --slices 2
openh264 openh264_sets_once --sets-once
openh264 openh264_temporal2 --temporal 2

for stream in *.h264; do
  ffmpeg -nostdin -v error -f h264 -i "$stream" -f rawvideo -pix_fmt yuv420p "${stream%.h264}.decoded.yuv"
done
echo "streams made in $out"
