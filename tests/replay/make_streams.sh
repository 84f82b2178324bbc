#!/bin/sh
# The real encoders' streams the replay tests feed through the library, made
# at test time from one clip: libx264 (Debian's ffmpeg) and openh264 (the
# native tool openh264_encode), and streams derived from openh264's by the
# native tool derive_stream. For each stream NAME:
#   NAME.h264              the stream, Annex B
#   NAME.packets           libx264: ffprobe's packets ("size=S|pos=P"), one access unit each
#   NAME.norvrec           openh264 and derived: one sample per picture, as the encoder cut it
#   NAME.latency3.norvrec  the same samples, each delivered three pictures later
#   NAME.decoded.yuv       ffmpeg's decoding of NAME.h264, what the library's output must decode to
#   make_streams.sh NATIVE_BIN_DIR OUT_DIR
set -eu
native=$1
out=$2
size=176x144
frames=40
encoder=$native/openh264_encode
derive=$native/derive_stream
for tool in "$encoder" "$derive"; do
  [ -x "$tool" ] || { echo "no $tool: build the native tree first (./run build)" >&2; exit 1; }
done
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

# openh264 NAME [FRAMES [OPTION...]]
openh264() {
  name=$1
  count=${2:-$frames}
  shift
  [ $# -gt 0 ] && shift
  "$encoder" 176 144 "$count" input.yuv "$name.h264" "$name.norvrec" --idr 12 "$@"
}

x264 x264_aud_slices4 -bf 0 -x264-params aud=1:slices=4
x264 x264_bpyramid -bf 3 -x264-params b-pyramid=normal
openh264 openh264_default
openh264 openh264_prefix_slices2 $frames --prefix-units --slices 2
openh264 openh264_sets_once $frames --sets-once
openh264 openh264_temporal2 $frames --temporal 2
# Access units in a row that each bring their own sets, with new ids.
openh264 openh264_all_idr $frames --idr 1
openh264 openh264_forced_idrs $frames --force-idr 5,6,7

# An encoder restarted with the same ids: the first part ends with an IDR of
# its own sets, the second begins again at id 0 with other sets (two
# reference frames) and brings them only once.
openh264 restart_first 25
openh264 restart_second 15 --idr 6 --sets-once --ref-frames 2
"$derive" join restart_first.norvrec restart_second.norvrec openh264_restart.h264 openh264_restart.norvrec
rm restart_first.* restart_second.*
# An SEI after each picture's last slice, a delimiter before each picture.
"$derive" sei-after-slices openh264_prefix_slices2.norvrec sei_after_slices.h264 sei_after_slices.norvrec
# Twelve zero bytes before each sample's first start code.
"$derive" zero-runs 12 openh264_default.norvrec zero_runs.h264 zero_runs.norvrec

for recording in *.norvrec; do
  "$derive" latency 3 "$recording" "${recording%.norvrec}.latency3.norvrec"
done

for stream in *.h264; do
  ffmpeg -nostdin -v error -f h264 -i "$stream" -f rawvideo -pix_fmt yuv420p "${stream%.h264}.decoded.yuv"
done
echo "streams made in $out"
