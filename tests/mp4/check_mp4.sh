#!/bin/sh
# An MP4 file of the lossless encoder's H.264 as a player takes it, checked by
# Debian's ffprobe and ffmpeg against the raw clip it was made from:
#  - one H.264 track with an avcC (is_avc, extradata), of the clip's size,
#    holding one packet per input picture;
#  - decoding times increasing, none after its presentation time; the key
#    packets exactly the IDRs, every KEYINT-th picture shown, as ffprobe
#    flags them and as the file's sync sample table (stss) lists them
#    (ffmpeg's parser flags IDRs by itself, so its flags alone would not
#    tell a file without them);
#  - the decoded pictures stamped 0, T, 2T, ... in the order shown, and
#    byte for byte the clip's (the encoder is lossless).
#   check_mp4.sh OUT.mp4 CLIP.yuv WIDTH HEIGHT FRAMES KEYINT T
# T is a picture's duration in the track's ticks; KEYINT 0 checks only that
# the first packet is a key. Exits 1 saying what differs; works in the
# folder of OUT.mp4.
set -eu
mp4=$1
clip=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
width=$3
height=$4
frames=$5
keyint=$6
ticks=$7
cd "$(dirname "$mp4")"
mp4=$(basename "$mp4")

fail() {
  echo "FAIL (MP4 $mp4): $*" >&2
  exit 1
}

ffprobe -v error -select_streams v -show_entries stream=codec_name,is_avc,extradata_size,width,height,nb_frames \
  -of default=nw=1 "$mp4" >mp4_stream.txt 2>mp4_probe_err.txt || fail "ffprobe cannot read it: $(head -n 3 mp4_probe_err.txt)"
for fact in codec_name=h264 is_avc=true width=$width height=$height nb_frames=$frames; do
  grep -qx "$fact" mp4_stream.txt || fail "the track does not say $fact: $(tr '\n' ' ' <mp4_stream.txt)"
done
grep -Eqx 'extradata_size=[1-9][0-9]*' mp4_stream.txt || fail "the track has no avcC: $(tr '\n' ' ' <mp4_stream.txt)"

# Packets in decoding order: pts,dts,flags.
ffprobe -v error -select_streams v -show_entries packet=pts,dts,flags -of csv=p=0 "$mp4" >mp4_packets.txt
awk -F, -v frames="$frames" -v keyint="$keyint" -v ticks="$ticks" '
  { n++
    if ($1 !~ /^-?[0-9]+$/ || $2 !~ /^-?[0-9]+$/) { print "packet " n " has no times: " $0; bad = 1; exit }
    if (n > 1 && $2 + 0 <= dts + 0) { print "packet " n ": dts " $2 " is not after " dts; bad = 1 }
    if ($2 + 0 > $1 + 0) { print "packet " n ": dts " $2 " after its pts " $1; bad = 1 }
    dts = $2
    if ($1 % ticks != 0) { print "packet " n ": pts " $1 " is no picture time"; bad = 1; next }
    picture = $1 / ticks
    if (picture in seen) { print "packet " n ": picture " picture " twice"; bad = 1 }
    seen[picture] = 1
    key = index($3, "K") > 0
    idr = keyint > 0 ? picture % keyint == 0 : n == 1
    if (key != idr) { print "packet " n " (picture " picture "): key flag " key ", expected " idr; bad = 1 }
    if (idr) print n >"mp4_idr_samples.txt"
  }
  END {
    if (n != frames) { print n " packets for " frames " pictures"; bad = 1 }
    exit bad
  }' mp4_packets.txt >mp4_packet_faults.txt || fail "$(head -n 5 mp4_packet_faults.txt | tr '\n' ';')"

# The sync samples by number, from 1 in decoding order. The movie box
# follows the samples, so the last "stss" in the file is the box.
stss_at=$(grep -obUa stss "$mp4" | tail -n 1 | cut -d: -f1)
[ -n "$stss_at" ] || fail "it has no sync sample table: every sample would be a key"
be32() { awk '{ for (i = 1; i <= NF; i++) { v = v * 256 + $i; if (++k % 4 == 0) { print v; v = 0 } } }'; }
entries=$(od -An -tu1 -v -j $((stss_at + 8)) -N 4 "$mp4" | be32)
od -An -tu1 -v -j $((stss_at + 12)) -N $((entries * 4)) "$mp4" | be32 >mp4_sync_samples.txt
cmp -s mp4_idr_samples.txt mp4_sync_samples.txt ||
  fail "its sync samples are $(tr '\n' ' ' <mp4_sync_samples.txt), the IDRs $(tr '\n' ' ' <mp4_idr_samples.txt)"

# Pictures in the order shown: the first at 0, each one picture later.
ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 "$mp4" >mp4_frames.txt
awk -v ticks="$ticks" '$1 != (NR - 1) * ticks { print "picture " NR - 1 " shown at " $1 ", expected " (NR - 1) * ticks; bad = 1 }
  END { exit bad }' mp4_frames.txt >mp4_frame_faults.txt || fail "$(head -n 5 mp4_frame_faults.txt | tr '\n' ';')"

ffmpeg -nostdin -v error -i "$mp4" -f rawvideo -pix_fmt yuv420p -y mp4_decoded.yuv 2>mp4_decode_err.txt ||
  fail "ffmpeg cannot decode it: $(head -n 3 mp4_decode_err.txt)"
cmp -s "$clip" mp4_decoded.yuv ||
  fail "it decodes to $(wc -c <mp4_decoded.yuv) bytes that differ from the $(wc -c <"$clip") bytes of the clip ($(cmp "$clip" mp4_decoded.yuv 2>&1 | head -n 1))"
