#!/bin/sh
# norvenc end to end under Wine: y4m made by ffmpeg goes in, the H.264 (or
# MP4) that comes out is decoded by ffmpeg and compared byte for byte with
# the input.
#   norvenc_e2e.sh CASE WIN_BUILD_DIR WORK_DIR [ARG]
set -eu
case_name=$1
build=$2
work=$3
arg=${4:-}
# NORV_NORVENC_EXE: another build of the tool (the 64-bit one, through the bridge).
exe=${NORV_NORVENC_EXE:-$build/bin/norvenc.exe}
tests=$(cd "$(dirname "$0")/.." && pwd)
. "$tests/support/wine_case.sh"
# The case that changes a class registration runs in the isolated prefix.
if [ "$case_name" = no_filter ]; then use_prefix "$build" isolated; else use_prefix "$build" shared; fi
enter_case_folder "$work"
start_prefix

fail() {
  echo "FAIL ($case_name): $*" >&2
  if [ -s err.txt ]; then echo "--- norvenc's stderr:" >&2; tr '\r' '\n' <err.txt | grep -v '^$' | tail -n 15 >&2; fi
  if [ -s norv.log ]; then echo "--- the end of norv.log:" >&2; tail -n 15 norv.log >&2; fi
  exit 1
}

# clip NAME SIZE FRAMES [PIX_FMT [RATE [SAR]]]
clip() {
  ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=${5:-25}" -vf "setsar=${6:-1/1}" -frames:v "$3" \
    -pix_fmt "${4:-yuv420p}" -f yuv4mpegpipe -y "$1"
}

# encode ARGS...: runs the tool; its exit code lands in $rc, its stderr in err.txt.
encode() {
  rc=0
  "$run" "$exe" --timeout 60 "$@" </dev/null 2>err.txt || rc=$?
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"
}

expect_said() {
  grep -q -- "$1" err.txt || fail "stderr does not say \"$1\""
}

# decodes_to OUT.h264 REF.yuv: ffmpeg decodes the stream to exactly the raw frames.
decodes_to() {
  ffmpeg -v error -f h264 -i "$1" -f rawvideo -pix_fmt yuv420p -y dec.yuv 2>ffmpeg.txt ||
    fail "ffmpeg cannot decode $1: $(head -n 3 ffmpeg.txt)"
  cmp -s "$2" dec.yuv ||
    fail "$1 decodes to $(wc -c <dec.yuv) bytes that differ from the $(wc -c <"$2") bytes of $2 ($(cmp "$2" dec.yuv 2>&1 | head -n 1))"
}

raw_of() {
  ffmpeg -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$2"
}

# The stream opens with an SPS and then a PPS (4-byte start codes or 3-byte).
# settings_logged "w: 642" ...: NORVInit logged these settings it received.
settings_logged() {
  tr -d '\r' <norv.log >log.txt
  for line in "$@"; do
    grep -q -- " DEBUG   $line\$" log.txt || fail "norv.log has no settings line \"$line\""
  done
}

# quotes_only_lines_of ENTRY: norvenc quotes at least one line of norv.log,
# and each is an ERROR line the library wrote after the line that begins
# ENTRY ("Entry of NORVInit"), that is during the calls that failed.
quotes_only_lines_of() {
  tr -d '\r' <norv.log | sed -n "/ DEBUG   $1/,\$p" | sed -n 's/^.* ERROR   //p' >call_errors.txt
  check_quotes
}

# quotes_only_lines_after LINE: the same, for a call that logs no entry line:
# only ERROR lines written after LINE count.
quotes_only_lines_after() {
  tr -d '\r' <norv.log | sed -n "/$1/,\$p" | tail -n +2 | sed -n 's/^.* ERROR   //p' >call_errors.txt
  check_quotes
}

check_quotes() {
  tr '\r' '\n' <err.txt | sed -n 's/^.*norv\.log says: //p' | tr ';' '\n' | sed 's/^ //' | grep -v '^$' >quoted.txt || true
  [ -s quoted.txt ] || fail "nothing quoted from norv.log"
  while IFS= read -r line; do
    grep -qxF -- "$line" call_errors.txt || fail "quoted \"$line\", which the failing call did not log"
  done <quoted.txt
}

# names_no_build_hint: messages meant for a Windows user name no script or
# build folder of this repository.
names_no_build_hint() {
  if grep -E -- '\./run|wine-run|build/win' err.txt >/dev/null; then fail "a message names the build: $(grep -E -- '\./run|wine-run|build/win' err.txt | head -n 1)"; fi
}

# The MP4 checks that the native tests of the writer use too.
check_mp4() {
  sh "$tests/mp4/check_mp4.sh" "$@" || fail "the MP4 file is not what a player expects"
}

starts_with_parameter_sets() {
  head -c 64 "$1" | od -An -tx1 -v | tr -d ' \n' >head.hex
  grep -Eq '^(00)?000001(67|27|47).*000001(68|28|48)' head.hex ||
    fail "$1 does not begin with SPS and PPS: $(head -c 24 head.hex)"
}

case $case_name in
  round_trip)
    # ARG: the frame size.
    clip clip.y4m "$arg" 25
    raw_of clip.y4m ref.yuv
    encode clip.y4m -o out.h264
    expect_rc 0
    expect_said "25 frames in, 25 out"
    settings_logged "time_base_num: 1" "time_base_den: 25" "sample_aspect_ratio_num: 1" "bit_rate: 2000000" \
      "bit_rate_tolerance: 4000000" "max_b_frames: 0" "gop_size: 12" "Flags: 0"
    decodes_to out.h264 ref.yuv
    ;;
  global_header)
    # Every setting differs from its default, so each one shows in the log.
    clip clip.y4m 642x362 20 yuv420p 30000/1001 4/3
    grep -q '^YUV4MPEG2 .*F30000:1001 .*A4:3' clip.y4m || fail "ffmpeg wrote another header: $(head -n 1 clip.y4m)"
    raw_of clip.y4m ref.yuv
    encode --global-header --bitrate 4.5M --tolerance 500k --keyint 15 --bframes 1 clip.y4m -o out.h264
    expect_rc 0
    expect_said "20 frames in, 20 out"
    settings_logged "w: 642" "h: 362" "time_base_num: 1001" "time_base_den: 30000" \
      "sample_aspect_ratio_den: 3" "sample_aspect_ratio_num: 4" "bit_rate: 4500000" \
      "bit_rate_tolerance: 500000" "max_b_frames: 1" "gop_size: 15" "Flags: 4194304"
    starts_with_parameter_sets out.h264
    decodes_to out.h264 ref.yuv
    ;;
  mp4)
    # ARG: B-frames:keyint:frames:rate, over two IDR periods or more. Through
    # the second interface, every picture's times and key flag come from its
    # frame facts; the clip comes back byte for byte in the order shown.
    bframes=$(echo "$arg" | cut -d: -f1)
    keyint=$(echo "$arg" | cut -d: -f2)
    frames=$(echo "$arg" | cut -d: -f3)
    rate=$(echo "$arg" | cut -d: -f4)
    clip clip.y4m 320x240 "$frames" yuv420p "$rate"
    raw_of clip.y4m ref.yuv
    # The name's case does not matter.
    out=out.mp4
    [ "$bframes" -ne 1 ] || out=OUT.MP4
    encode --bframes "$bframes" --keyint "$keyint" clip.y4m -o "$out"
    expect_rc 0
    expect_said "$frames frames in, $frames out, [0-9]* bytes to $out"
    # A picture lasts the rate's denominator in ticks of its numerator.
    case $rate in */*) ticks=${rate#*/} ;; *) ticks=1 ;; esac
    check_mp4 "$PWD/$out" ref.yuv 320 240 "$frames" "$keyint" "$ticks"
    ;;
  mp4_old_library)
    # A library without NORVCreateEncoder2 (its export renamed in a copy of
    # the install): MP4 is refused with a clear error, Annex B still works.
    for f in Norvane.dll Pellmark.dll Framewell.dll; do cp "$build/bin/$f" .; done
    cp "$exe" norvenc.exe
    LC_ALL=C sed -i 's/NORVCreateEncoder2/NORVCreateEncoderX/g' Norvane.dll
    clip clip.y4m 320x240 3
    raw_of clip.y4m ref.yuv
    rc=0
    "$run" ./norvenc.exe --timeout 60 clip.y4m -o out.mp4 </dev/null 2>err.txt || rc=$?
    expect_rc 6
    expect_said "Norvane.dll (version [0-9.]*) does not export NORVCreateEncoder2: it is older than the second interface"
    expect_said "an output not named .mp4 is written as Annex B through the first interface"
    rc=0
    "$run" ./norvenc.exe --timeout 60 clip.y4m -o out.h264 </dev/null 2>err.txt || rc=$?
    expect_rc 0
    decodes_to out.h264 ref.yuv
    ;;
  mp4_encode_failure)
    # The stand-in refuses its sixth picture: the second interface's answer
    # is named with what the library logged, and the pictures collected
    # before it are in a complete file.
    clip clip.y4m 320x240 20
    raw_of clip.y4m ref.yuv
    rc=0
    NORV_SOFT_ENCODER_BEHAVIOUR=refuse-at=5 "$run" "$exe" --timeout 60 clip.y4m -o out.mp4 </dev/null 2>err.txt || rc=$?
    expect_rc 8
    grep -Eq -- "EncoderOps2\.[a-z]+.* answered NORV_(FAILED|LOST)" err.txt || fail "stderr names no failing answer"
    ffmpeg -v error -i out.mp4 -f rawvideo -pix_fmt yuv420p -y dec.yuv 2>ffmpeg.txt ||
      fail "ffmpeg cannot read the MP4 written before the failure: $(head -n 3 ffmpeg.txt)"
    [ -s dec.yuv ] || fail "the MP4 holds no picture"
    cmp -s -n "$(wc -c <dec.yuv)" dec.yuv ref.yuv || fail "the MP4's pictures are not the clip's first ones"
    ;;
  raw)
    # Raw I420 as ffmpeg writes it, told by --input-res and --fps, from a
    # file and from a pipe, at an NTSC rate.
    ffmpeg -v error -f lavfi -i "testsrc2=size=642x362:rate=30000/1001" -frames:v 12 -pix_fmt yuv420p \
      -f rawvideo -y clip.yuv
    encode --input-res 642x362 --fps 30000/1001 clip.yuv -o out.h264
    expect_rc 0
    expect_said "12 frames in, 12 out"
    settings_logged "w: 642" "h: 362" "time_base_num: 1001" "time_base_den: 30000"
    decodes_to out.h264 clip.yuv
    rc=0
    { cat clip.yuv | "$run" "$exe" --timeout 60 --input-res 642x362 - -o pipe.h264 2>err.txt || echo $? >rc.txt; }
    [ -f rc.txt ] && rc=$(cat rc.txt)
    expect_rc 0
    expect_said "no --fps given; 25 fps assumed"
    decodes_to pipe.h264 clip.yuv
    # Cut 100 bytes into the third frame: the two before it are encoded.
    frame=$((642 * 362 * 3 / 2))
    head -c $((2 * frame + 100)) clip.yuv >cut.yuv
    head -c $((2 * frame)) clip.yuv >ref.yuv
    encode --input-res 642x362 cut.yuv -o cut.h264
    expect_rc 4
    expect_said "frame 3: the input ends after 100 of its $frame bytes"
    decodes_to cut.h264 ref.yuv
    ;;
  raw_refused)
    head -c 20000 /dev/zero >clip.yuv
    encode clip.yuv -o out.h264
    expect_rc 1
    expect_said "has no header to tell its frame size: give it with --input-res WxH"
    # Without the .yuv name the input is taken for YUV4MPEG2 and refused at
    # its first bytes, with the options that read it.
    cp clip.yuv clip.raw
    encode clip.raw -o out.h264
    expect_rc 2
    expect_said "not a YUV4MPEG2 stream"
    expect_said "--input-res WxH"
    if grep -q "longer than" err.txt; then fail "a raw file was taken for a long header line"; fi
    [ ! -e norv.log ] || fail "the library ran for input that was refused"
    ;;
  keyint)
    clip clip.y4m 320x240 2
    for keyint in 1 25 100; do
      encode --keyint $keyint clip.y4m -o out.h264
      expect_rc 1
      expect_said "--keyint $keyint is not a key-frame interval the encoder's property page offers; it takes 0, 12, 15, 50 or 60"
    done
    [ ! -e norv.log ] || fail "the library ran for a key-frame interval that was refused"
    "$run" "$exe" --help </dev/null >help.txt 2>&1
    grep -q "key-frame interval in frames: 0, 12, 15, 50 or 60" help.txt || fail "--help does not list the intervals"
    ;;
  version)
    version=$(cat "$build/version.txt")
    rc=0
    "$run" "$exe" --version </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 0
    tr -d '\r' <out.txt >version.txt
    grep -q "^norvenc $version" version.txt || fail "--version does not say norvenc $version: $(head -n 1 version.txt)"
    grep -q "^Norvane.dll $version.* (Norvane), .*bin.Norvane\.dll\$" version.txt ||
      fail "--version does not name the loaded Norvane.dll's version and path: $(tail -n 1 version.txt)"
    # Away from the library the tool still says its own version.
    cp "$exe" norvenc.exe
    rc=0
    "$run" ./norvenc.exe --version </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 6
    grep -q "^norvenc $version" out.txt || fail "--version alone does not say norvenc's version"
    grep -q "Norvane.dll: not loaded: Norvane.dll not found: keep norvenc.exe beside Norvane.dll" out.txt ||
      fail "--version alone does not say why Norvane.dll is not loaded: $(cat out.txt)"
    ;;
  encode_failure)
    # The stand-in refuses its sixth picture: NORVEncode fails, and norvenc
    # quotes what the library logged during that call.
    clip clip.y4m 320x240 20
    rc=0
    NORV_SOFT_ENCODER_BEHAVIOUR=refuse-at=5 "$run" "$exe" --timeout 60 clip.y4m -o out.h264 </dev/null 2>err.txt || rc=$?
    expect_rc 8
    expect_said "NORVEncode answered 1 for frame"
    quotes_only_lines_of "Entry of NORVEncode"
    ;;
  pipe)
    # stdin and stdout are pipes, as behind ffmpeg -f yuv4mpegpipe; the
    # tool stops after 10 of the 15 frames.
    clip clip.y4m 320x240 15
    raw_of clip.y4m ref15.yuv
    head -c $((10 * 320 * 240 * 3 / 2)) ref15.yuv >ref.yuv
    rc=0
    { cat clip.y4m | "$run" "$exe" --timeout 60 --global-header --frames 10 - -o - 2>err.txt || echo $? >rc.txt; } |
      cat >out.h264
    [ -f rc.txt ] && rc=$(cat rc.txt)
    expect_rc 0
    expect_said "10 frames in, 10 out"
    starts_with_parameter_sets out.h264
    decodes_to out.h264 ref.yuv
    ;;
  truncated)
    # Cut 1000 bytes into the seventh frame: six complete frames before it.
    clip clip.y4m 320x240 10
    raw_of clip.y4m ref10.yuv
    frame=$((320 * 240 * 3 / 2))
    header=$(head -n 1 clip.y4m | wc -c)
    head -c $((header + 6 * (6 + frame) + 6 + 1000)) clip.y4m >cut.y4m
    head -c $((6 * frame)) ref10.yuv >ref.yuv
    encode cut.y4m -o out.h264
    expect_rc 4
    expect_said "frame 7: the input ends after 1000 of its $frame bytes"
    expect_said "the 6 complete frames before it were encoded"
    decodes_to out.h264 ref.yuv
    ;;
  unsupported)
    clip c422.y4m 320x240 3 yuv422p
    encode c422.y4m -o out.h264
    expect_rc 3
    expect_said "the input is C422, not 4:2:0"
    [ ! -e out.h264 ] || fail "an output was created for input it refused"
    # ffmpeg rounds lavfi sizes to even ones, so the odd stream is made here.
    { printf 'YUV4MPEG2 W321 H241 F25:1 C420jpeg\nFRAME\n'; head -c $((321 * 241 + 2 * 161 * 121)) /dev/zero; } >odd.y4m
    encode odd.y4m -o out.h264
    expect_rc 3
    expect_said "the size 321x241 is odd"
    printf 'RIFF\n' >notyuv.y4m
    encode notyuv.y4m -o out.h264
    expect_rc 2
    expect_said "not a YUV4MPEG2 stream"
    ;;
  failures)
    encode --bitrate fast clip.y4m -o out.h264
    expect_rc 1
    expect_said "not a rate in bits/s"
    encode missing.y4m -o out.h264
    expect_rc 2
    expect_said "cannot open the input \"missing.y4m\""
    # The tool alone, away from Norvane.dll.
    cp "$exe" norvenc.exe
    clip clip.y4m 320x240 2
    rc=0
    "$run" ./norvenc.exe clip.y4m -o out.h264 </dev/null 2>err.txt || rc=$?
    expect_rc 6
    expect_said "Norvane.dll not found"
    ;;
  stalled)
    # In manual mode NORVInit waits until someone closes the property frame;
    # with nobody there, the time-out ends the run.
    printf 'MANUAL=TRUE\n' >norv.cfg
    clip clip.y4m 320x240 2
    rc=0
    "$run" "$exe" --timeout 2 clip.y4m -o out.h264 </dev/null 2>err.txt || rc=$?
    expect_rc 9
    expect_said "NORVInit has not returned for 2 s"
    expect_said "MANUAL=TRUE in norv.cfg"
    ;;
  mp4_stalled)
    # The second interface's open waits for the property frame the same way.
    printf 'MANUAL=TRUE\n' >norv.cfg
    clip clip.y4m 320x240 2
    rc=0
    "$run" "$exe" --timeout 2 clip.y4m -o out.mp4 </dev/null 2>err.txt || rc=$?
    expect_rc 9
    expect_said "EncoderOps2.open has not returned for 2 s"
    expect_said "MANUAL=TRUE in norv.cfg"
    ;;
  no_filter)
    # The encoder class redirected (TreatAs) to one that is not registered
    # fails to create as if it were not there; the redirection goes again
    # when the test ends.
    treat_as='HKCR\CLSID\{758C0F02-DF95-11D2-8E75-00104B93CF06}\TreatAs'
    if "$run" reg query "$treat_as" </dev/null >/dev/null 2>&1; then fail "$treat_as exists already"; fi
    trap '"$run" reg delete "$treat_as" /f </dev/null >/dev/null 2>&1 || true' EXIT
    "$run" reg add "$treat_as" /ve /d '{00000000-0000-0000-0000-0000DEADBEEF}' /f </dev/null >/dev/null 2>&1
    clip clip.y4m 320x240 2
    encode clip.y4m -o out.h264
    expect_rc 7
    expect_said "NORVInit failed"
    expect_said "no encoder filter registered: the \"ATI Video Encoder\" class (TreatAs {00000000-0000-0000-0000-0000DEADBEEF}) is not registered"
    expect_said "run \`regsvr32 .*NorvaneSoftEncoder.dll\` to register the software encoder filter"
    names_no_build_hint
    # NORVIsOK logged its own failure before NORVInit; only what NORVInit
    # logged may be quoted as the cause.
    grep -q 'ERROR   Failed to create ATI avivo base filter' norv.log ||
      fail "the probe logged no error before NORVInit, so the case shows nothing"
    # NORVInit logs no entry line: its lines are those after the probe's.
    quotes_only_lines_after "ERROR   Failed to create ATI avivo base filter"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name${arg:+ $arg})"
