#!/bin/sh
# Streams of real encoders, with what ffmpeg makes of them, for the tests of
# the shared H.264 module and of the MP4 writer. For each stream NAME:
#   NAME.h264    the stream, Annex B
#   NAME.order   the byte offset of each picture's access unit, in output order
#   NAME.frames  the same offsets, each with ffmpeg's picture type ("5740,B")
# and for each libx264 profile P, at a size that needs cropping:
# profile_P.h264 and profile_P.mp4, ffmpeg's copy of it into MP4, whose avcC
# the decoder configuration must equal; sar_W_H.h264, three pictures whose
# VUI gives that sample aspect ratio.
#   make_syntax_streams.sh NATIVE_BIN_DIR OUT_DIR
set -eu
native=$1
out=$2
size=176x144
frames=60
mkdir -p "$out"
cd "$out"
rm -f ./*

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v $frames -pix_fmt yuv420p \
  -f rawvideo input.yuv

x264() {
  name=$1
  shift
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s $size -r 25 -i input.yuv -c:v libx264 "$@" \
    -f h264 "$name.h264"
}

x264 x264_no_b -g 12 -bf 0
x264 x264_bpyramid -g 24 -bf 3 -x264-params b-pyramid=normal
x264 x264_bframes16 -g 30 -bf 16 -x264-params b-adapt=0:b-pyramid=none
x264 x264_open_gop -g 24 -bf 3 -x264-params b-pyramid=strict:open-gop=1
x264 x264_weighted_cabac -g 30 -bf 3 -x264-params weightp=2:weightb=1:ref=4:b-pyramid=normal
x264 x264_delimiters_slices -g 12 -bf 2 -x264-params aud=1:slices=4
"$native/openh264_encode" 176 144 $frames input.yuv openh264_temporal2.h264 openh264_temporal2.norvrec --idr 30 --temporal 2
"$native/openh264_encode" 176 144 $frames input.yuv openh264_default.h264 openh264_default.norvrec --idr 12

for stream in *.h264; do
  ffprobe -v error -f h264 -show_frames -show_entries frame=pkt_pos,pict_type -of csv=p=0 "$stream" \
    | grep -E '^[0-9]+,[IPB]' >"${stream%.h264}.frames"
  cut -d, -f1 "${stream%.h264}.frames" >"${stream%.h264}.order"
done
for spec in baseline:yuv420p main:yuv420p high:yuv420p high10:yuv420p10le high422:yuv422p high444:yuv444p; do
  profile=${spec%%:*}
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=178x98:rate=25" -frames:v 3 -pix_fmt "${spec#*:}" \
    -c:v libx264 -profile:v "$profile" -f h264 "profile_$profile.h264"
  ffmpeg -nostdin -v error -f h264 -i "profile_$profile.h264" -c copy -f mp4 "profile_$profile.mp4"
done
for sar in 4:3 5:7; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 3 -pix_fmt yuv420p \
    -vf "setsar=${sar%%:*}/${sar#*:}" -c:v libx264 -f h264 "sar_${sar%%:*}_${sar#*:}.h264"
done
echo "streams made in $out"
