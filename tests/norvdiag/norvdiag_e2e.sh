#!/bin/sh
# norvdiag under Wine against the stand-in encoder filter: for each behaviour
# profile of the stand-in the JSON report must state what the profile does,
# and each broken contract must give a problem that names its cause.
#   norvdiag_e2e.sh CASE WIN_BUILD_DIR WORK_DIR
# NORV_NORVDIAG_EXE names the 32-bit norvdiag.exe when WIN_BUILD_DIR is the
# 64-bit tree, whose WoW64 prefix the bridge64.* cases run in.
set -eu
case_name=$1
build=$2
work=$3
exe=${NORV_NORVDIAG_EXE:-$build/bin/norvdiag.exe}
# The 32-bit DLLs and the helper beside it, the 64-bit bridge in x64.
bin=$(dirname "$exe")
. "$(dirname "$0")/../support/wine_case.sh"
# The cases that change the registry run in the isolated prefix.
case $case_name in
  no_class | software_only | threading_models) use_prefix "$build" isolated ;;
  *) use_prefix "$build" shared ;;
esac
enter_case_folder "$work"
start_prefix

fail() {
  # printf, not echo: a Windows path's backslashes stay as they are.
  printf 'FAIL (%s): %s\n' "$case_name" "$*" >&2
  if [ -s out.txt ]; then echo "--- norvdiag's report:" >&2; tr -d '\r' <out.txt | tail -n 40 >&2; fi
  if [ -s err.txt ]; then echo "--- norvdiag's stderr:" >&2; tr -d '\r' <err.txt | tail -n 10 >&2; fi
  exit 1
}

# diagnose [PROFILE [ARGS...]]: runs the tool with the stand-in's profile;
# the exit code lands in $rc, the JSON in report.json.
diagnose() {
  profile=$1
  shift
  rc=0
  NORV_SOFT_ENCODER_BEHAVIOUR=$profile "$run" "$exe" --timeout 10 --json report.json "$@" \
    </dev/null >out.txt 2>err.txt || rc=$?
  [ -s report.json ] || fail "no JSON report written (exit code $rc)"
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"
}

# expect JQ_EXPRESSION...: each must be true of the report.
expect() {
  for e in "$@"; do
    jq -e "$e" report.json >/dev/null || fail "the report does not hold: $e (it has $(jq -c "$(echo "$e" | sed 's/ *==.*//')" report.json 2>/dev/null))"
  done
}

# expect_problem TEXT: one of the problems says TEXT.
expect_problem() {
  jq -e --arg t "$1" '.verdict == "problems" and any(.problems[]; contains($t))' report.json >/dev/null ||
    fail "no problem says \"$1\"; problems: $(jq -c .problems report.json)"
}

# winpath PATH: the Windows path of a file here, as the report gives it.
winpath() {
  "$run" winepath -w "$1" </dev/null 2>/dev/null | tr -d '\r'
}

# The bridge of the build tree: the 32-bit DLLs and the helper beside the
# tool, the 64-bit ones in x64 (made by the win64 tree, which ./run build
# builds after this one).
expect_bridge_files_of_the_tree() {
  for f in norvbridge32.exe x64/Norvane.dll x64/Pellmark.dll x64/norvenc.exe; do
    [ -f "$bin/$f" ] || fail "$bin/$f is missing: ./run build builds the win64 tree that makes x64"
  done
  folder=$(winpath "$bin/Norvane.dll" | sed 's/Norvane\.dll$//')
  # The JSON's own spelling of the folder, for jq.
  folder_json=$(printf '%s' "$folder" | sed 's/\\/\\\\/g')
  bridge_of_the_tree='.bridge.folder == "'"$folder_json"'" and .bridge.installed and
    ([.bridge.modules[].name] == ["x64\\Norvane.dll", "x64\\Pellmark.dll", "x64\\norvenc.exe", "norvbridge32.exe"]) and
    ([.bridge.modules[].path] == [.bridge.folder + "x64\\Norvane.dll", .bridge.folder + "x64\\Pellmark.dll",
      .bridge.folder + "x64\\norvenc.exe", .bridge.folder + "norvbridge32.exe"]) and
    ([.bridge.modules[].machine] == ["amd64", "amd64", "amd64", "i386"]) and
    (.bridge.modules | all(.found and (.file_version | startswith("'"$version"'")) and .company == "Norvane")) and
    (.modules[1].path == .bridge.folder + "Norvane.dll") and
    ([.bridge.processes[].process] == ["a 64-bit host", "norvbridge32.exe"]) and
    ([.bridge.processes[].bits] == [64, 32]) and
    .bridge.processes[0].path == null and .bridge.processes[1].path == .bridge.modules[3].path and
    .bridge.processes[0].loads == [.bridge.modules[0].path, .bridge.modules[1].path] and
    .bridge.processes[1].loads == [.modules[1].path, .modules[2].path, .modules[3].path, .filter.inproc_server]'
}

# The text report's stated lines of which process loads what, with full paths.
expect_bridge_text() {
  tr -d '\r' <out.txt >report.txt
  grep -qF "  a 64-bit host loads ${folder}x64\\Norvane.dll and ${folder}x64\\Pellmark.dll" report.txt ||
    fail "the text report does not say what a 64-bit host loads"
  grep -qF "  norvbridge32.exe (32-bit, ${folder}norvbridge32.exe) loads ${folder}Norvane.dll, ${folder}Pellmark.dll, ${folder}Framewell.dll and the encoder filter's " report.txt ||
    fail "the text report does not say what the helper loads"
  grep -qF "  x64\\Norvane.dll    $version" report.txt || fail "the text report does not give x64\\Norvane.dll's version"
}

# copy_install: the tool, the 32-bit DLLs, the helper and the 64-bit side
# copied into ./install, the filter still registered from the tree; the
# copy's tool runs from then on. copy is its folder as the report gives it.
copy_install() {
  mkdir -p install/x64
  cp "$bin/norvdiag.exe" "$bin/Norvane.dll" "$bin/Pellmark.dll" "$bin/Framewell.dll" "$bin/norvbridge32.exe" install/
  cp "$bin/x64/Norvane.dll" "$bin/x64/Pellmark.dll" "$bin/x64/norvenc.exe" install/x64/
  exe=$PWD/install/norvdiag.exe
  copy=$(winpath "$PWD/install/Norvane.dll" | sed 's/Norvane\.dll$//')
}

# What a stream of the stand-in shows in every profile unless a row says otherwise.
sound_filter='.filter.created and .filter.name != "" and .filter.inproc_server != "" and
  (.filter.pins | any(.direction == "in" and .accepts_i420)) and
  (.page.controls | length == 21 and all(.found and .agrees))'

# The stream of the stand-in's plain profile; a row states what differs.
plain='.stream.time_stamps == false and .stream.latency_pictures == 0 and .stream.nal_units_per_sample == "one" and
  .stream.start_code_bytes == [4] and .stream.access_unit_delimiters == false and .stream.sei == false and
  .stream.slices_per_picture == 1 and .stream.reordered == false and .stream.parameter_sets_before_idr and
  .stream.sps_ids == [0] and .stream.pps_ids == [0] and .stream.parameter_set_changes == 0 and
  .stream.prefix_units == 0 and .stream.nal_types["5"] == .stream.idr_pictures'
# Every packaging of the stand-in is one the library takes apart whole: no
# unit hidden from it, no sample without a start code, every picture through
# the stand-in and through the library, every contract held.
sound='.stream.hidden_picture_starts == 0 and .stream.hidden_parameter_sets == 0 and .stream.hidden_openings == 0 and
  .stream.samples_without_start_code == 0 and .stream.pps_before_idr and .stream.assumptions_hold and
  .stream.pictures_out == .stream.pictures_asked and .library.frames_in == .stream.pictures_asked and
  .stream.library_frames == .stream.pictures_out and
  .library.frames_out == .library.frames_in and .library.encode_result == 0 and .library.stuck == false and
  .library_multithreaded.frames_in == .stream.pictures_asked and
  .library_multithreaded.frames_out == .library_multithreaded.frames_in and
  .library_multithreaded.encode_result == 0 and .library_multithreaded.stuck == false and
  (.contracts | length == 20 and all(.holds)) and .problems == [] and .verdict == "ok"'

# problem TEXT: a jq test that some problem says TEXT.
problem() {
  echo ".verdict == \"problems\" and any(.problems[]; contains(\"$1\"))"
}

# The profile table: PROFILE | ARGS | what the report shows.
profile_row() {
  case $1 in
    plain) echo "||$plain and $sound and .stream.output_type == \"video/H264 640x360\" and .stream.idr_interval == 12 and .stream.pictures_asked == 60" ;;
    gop15) echo "|--gop 15 --frames 40|$plain and $sound and .stream.idr_interval == 15 and .stream.pictures_asked == 40" ;;
    stamp) echo "stamp||.stream.time_stamps and .stream.sync_points_on_idr and .stream.latency_pictures == 0 and $sound" ;;
    latency3) echo "latency=3||.stream.time_stamps == false and .stream.latency_pictures == 3 and $sound" ;;
    stamp_latency3) echo "stamp,latency=3||.stream.time_stamps and .stream.latency_pictures == 3 and $sound" ;;
    au) echo "packaging=au||.stream.nal_units_per_sample == \"several\" and .stream.start_code_bytes == [4] and .stream.access_unit_delimiters == false and .stream.sei == false and .stream.slices_per_picture == 1 and .stream.parameter_sets_before_idr and .stream.idr_interval == 12 and .stream.samples == .stream.pictures_asked and $sound" ;;
    params) echo "packaging=params||.stream.nal_units_per_sample == \"several\" and .stream.access_unit_delimiters == false and .stream.parameter_sets_before_idr and $sound" ;;
    aud) echo "aud||.stream.nal_units_per_sample == \"one\" and .stream.access_unit_delimiters and .stream.sei == false and $sound" ;;
    sei) echo "sei||.stream.nal_units_per_sample == \"one\" and .stream.sei and .stream.access_unit_delimiters == false and .stream.parameter_sets_before_idr and $sound" ;;
    slices4) echo "slices=4||.stream.slices_per_picture == 4 and .stream.nal_units_per_sample == \"one\" and .stream.idr_interval == 12 and $sound" ;;
    startcode3) echo "startcode=3||$(echo "$plain" | sed 's/\[4\]/[3]/') and $sound" ;;
    au_aud_sei) echo "packaging=au,aud,sei||.stream.nal_units_per_sample == \"several\" and .stream.access_unit_delimiters and .stream.sei and .stream.slices_per_picture == 1 and .stream.parameter_sets_before_idr and $sound" ;;
    slices4_startcode3) echo "slices=4,startcode=3||.stream.slices_per_picture == 4 and .stream.start_code_bytes == [3] and .stream.nal_units_per_sample == \"one\" and $sound" ;;
    params_aud) echo "packaging=params,aud||.stream.nal_units_per_sample == \"several\" and .stream.access_unit_delimiters and .stream.parameter_sets_before_idr and $sound" ;;
    bframes2) echo "|--b-frames 2|.stream.reordered and .stream.b_slices and .stream.latency_pictures == 2 and .stream.idr_interval == 12 and .stream.parameter_sets_before_idr and $sound" ;;
    stamp_latency3_bframes2) echo "stamp,latency=3|--b-frames 2|.stream.time_stamps and .stream.reordered and .stream.latency_pictures == 5 and .stream.idr_interval == 12 and $sound" ;;
    bframes1_gop15) echo "|--b-frames 1 --gop 15|.stream.reordered and .stream.latency_pictures == 1 and .stream.idr_interval == 15 and .stream.idr_pictures == 4 and $sound" ;;
    everything) echo "stamp,latency=3,packaging=au,aud,sei,slices=3,startcode=3|--b-frames 2|.stream.time_stamps and .stream.latency_pictures == 5 and .stream.nal_units_per_sample == \"several\" and .stream.start_code_bytes == [3] and .stream.access_unit_delimiters and .stream.sei and .stream.slices_per_picture == 3 and .stream.reordered and .stream.parameter_sets_before_idr and .stream.idr_interval == 12 and $sound" ;;
    refuse) echo "refuse-at=5|--timeout 3|.stream.refused and .stream.pictures_taken == 5 and .stream.pictures_out == 5 and .library.encode_result == 1 and .library.stuck == false and ($(problem "took 5 of 60 pictures, then refused")) and ($(problem "NORVEncode answered 1"))" ;;
    stall) echo "stall-at=7|--timeout 3|.stream.stalled and .stream.stop_hung == false and .stream.pictures_taken == 7 and .library.encode_result == 1 and .library.stuck == false and ($(problem "then its Receive blocked")) and ($(problem "NORVEncode answered 1"))" ;;
    *) fail "no profile row $1" ;;
  esac
}

# The real encoders' streams of tests/replay/make_streams.sh, replayed by the
# stand-in: STREAM | ARGS | what the report shows of the stream. Whatever the
# stream, norvdiag's view of the library is the library's own count of
# frames, one per picture, each frame the library makes and delivers is its
# access unit with the sets it needs, and none of these streams harms a host
# that takes the parameter sets in the stream.
replay_row() {
  case $1 in
    x264_aud_slices4) echo "x264_aud_slices4||.stream.access_unit_delimiters and .stream.slices_per_picture == 4 and .stream.sps_ids == [0] and .stream.parameter_set_changes == 0" ;;
    x264_bpyramid) echo "x264_bpyramid|--b-frames 3|.stream.reordered and .stream.b_slices and .stream.sps_ids == [0] and .stream.parameter_set_changes == 0" ;;
    openh264_default) echo "openh264_default||.stream.sps_ids == [0,1,2,3] and .stream.pps_ids == [0,1,2,3] and .stream.parameter_set_changes > 0 and .stream.prefix_units == 0" ;;
    openh264_prefix_slices2) echo "openh264_prefix_slices2||.stream.prefix_units == 80 and .stream.slices_per_picture == 2 and .stream.nal_types[\"14\"] == 80" ;;
    openh264_sets_once) echo "openh264_sets_once||.stream.sps_ids == [0] and .stream.parameter_set_changes == 0 and .stream.nal_types[\"7\"] == 1 and .stream.idr_pictures == 4" ;;
    openh264_temporal2) echo "openh264_temporal2||.stream.idr_pictures >= 4 and .stream.parameter_set_changes > 0" ;;
    openh264_all_idr) echo "openh264_all_idr||.stream.idr_pictures == 40 and .stream.nal_types[\"7\"] == 40 and .stream.parameter_set_changes > 0" ;;
    openh264_forced_idrs) echo "openh264_forced_idrs||.stream.idr_pictures >= 6 and .stream.shortest_idr_gap == 1 and .stream.nal_types[\"8\"] == .stream.idr_pictures" ;;
    openh264_restart) echo "openh264_restart||.stream.parameter_set_bytes_changed > 0 and .stream.idrs_with_unknown_pps == 0" ;;
    sei_after_slices) echo "sei_after_slices||.stream.access_unit_delimiters and .stream.sei and .stream.nal_types[\"6\"] == 40 and .stream.prefix_units == 80 and .stream.delimiters_not_first == 0" ;;
    zero_runs) echo "zero_runs||.stream.samples_without_start_code == 0 and .stream.hidden_picture_starts == 0" ;;
    *) fail "no replay row $1" ;;
  esac
}
replay_streams=$build/testrun/replay_streams
replayed='.stream.pictures_asked == 40 and .stream.pictures_out == 40 and .library.frames_in == 40 and
  .stream.library_frames == .library.frames_out and .library.frames_out == 40 and .library.encode_result == 0 and
  .library.stuck == false and .stream.library_frames_unlike_access_units == 0 and
  .library.frames_unlike_access_units == 0'
changed_sets_logged="The encoder changed its parameter sets during the stream"

case $case_name in
  replay.*)
    # replay.STREAM.PACKAGING; the packaging "recording" replays the
    # encoder's own samples, one per picture, and "latency3" the same
    # samples three pictures late.
    rest=${case_name#replay.}
    row=$(replay_row "${rest%.*}")
    stream=$(echo "$row" | cut -d'|' -f1)
    args=$(echo "$row" | cut -d'|' -f2)
    packaging=${rest##*.}
    replay="replay=../replay_streams/$stream.h264,packaging=$packaging"
    [ "$packaging" = recording ] && replay="replay=../replay_streams/$stream.norvrec"
    [ "$packaging" = latency3 ] && replay="replay=../replay_streams/$stream.latency3.norvrec"
    [ -s "$replay_streams/$stream.h264" ] || fail "no stream $stream made"
    # shellcheck disable=SC2086
    diagnose "$replay" --size 176x144 --frames 40 --gop 12 $args
    expect "$sound_filter" "$replayed" "$(echo "$row" | cut -d'|' -f3-)" '.verdict == "ok"'
    # The encoder's own samples carry its times and mark its IDR pictures.
    if [ "$packaging" = recording ]; then expect '.stream.time_stamps and .stream.sync_points_on_idr'; fi
    if [ "$packaging" = latency3 ]; then expect '.stream.latency_pictures == 3'; fi
    expect_rc 0
    ;;
  replay_global.*)
    # For a host that takes global headers, sets that change during the
    # stream are a problem, exactly when the library logs that its
    # out-of-band sets no longer describe the stream.
    row=$(replay_row "${case_name#replay_global.}")
    stream=$(echo "$row" | cut -d'|' -f1)
    args=$(echo "$row" | cut -d'|' -f2)
    # shellcheck disable=SC2086
    diagnose "replay=../replay_streams/$stream.h264" --size 176x144 --frames 40 --gop 12 --global-headers $args
    expect "$replayed"
    if jq -e '.stream.parameter_set_changes > 0' report.json >/dev/null; then
      expect_rc 1
      expect_problem "changes its parameter sets during the stream"
      grep -q "$changed_sets_logged" norv.log || fail "the library did not log the change of parameter sets"
    else
      expect_rc 0
      expect '.verdict == "ok"'
      if grep -q "$changed_sets_logged" norv.log; then fail "the library logged a change of parameter sets"; fi
    fi
    ;;
  record)
    # What --record writes replays as the filter first delivered it: the
    # same samples, times, flags and delay, and so the same report.
    diagnose "stamp,latency=2,packaging=au,aud" --frames 30 --record first.norvrec
    expect_rc 0
    [ "$(head -c 8 first.norvrec)" = NORVREC1 ] || fail "the recording does not begin with NORVREC1"
    mv report.json first.json
    diagnose "replay=first.norvrec" --frames 30 --record second.norvrec
    expect_rc 0
    cmp first.norvrec second.norvrec >/dev/null || fail "the replayed recording differs from the first"
    jq -e --slurpfile first first.json '.stream == $first[0].stream and .library.frames_out == 30 and
      .stream.time_stamps and .stream.latency_pictures == 2 and .stream.access_unit_delimiters' report.json >/dev/null ||
      fail "the replay's stream facts differ: $(jq -c .stream first.json) then $(jq -c .stream report.json)"
    ;;
  profile.*)
    row=$(profile_row "${case_name#profile.}" | tr "\n" " ")
    profile=$(echo "$row" | cut -d'|' -f1)
    args=$(echo "$row" | cut -d'|' -f2)
    # shellcheck disable=SC2086
    diagnose "$profile" $args
    expect "$sound_filter" "$(echo "$row" | cut -d'|' -f3-)"
    # Exit code 0 exactly when the verdict is ok.
    if jq -e '.verdict == "ok"' report.json >/dev/null; then expect_rc 0; else expect_rc 1; fi
    ;;
  no_class)
    # The encoder class redirected (TreatAs) to one that is not registered
    # cannot be created; the redirection goes again when the test ends.
    treat_as='HKCR\CLSID\{758C0F02-DF95-11D2-8E75-00104B93CF06}\TreatAs'
    if "$run" reg query "$treat_as" </dev/null >/dev/null 2>&1; then fail "$treat_as exists already"; fi
    trap '"$run" reg delete "$treat_as" /f </dev/null >/dev/null 2>&1 || true' EXIT
    "$run" reg add "$treat_as" /ve /d '{00000000-0000-0000-0000-0000DEADBEEF}' /f </dev/null >/dev/null 2>&1
    diagnose ""
    expect_rc 1
    expect '.filter.created == false' '.filter.treat_as == "{00000000-0000-0000-0000-0000DEADBEEF}"'
    expect_problem "cannot be created"
    expect_problem "TreatAs to {00000000-0000-0000-0000-0000DEADBEEF}"
    ;;
  threading_models)
    # The encoder class registered as a driver may register it: the report
    # names the model, and the filter and the library, from a host thread
    # without COM and from one of the multithreaded apartment, work alike
    # for Apartment and Free.
    server='HKCR\CLSID\{758C0F02-DF95-11D2-8E75-00104B93CF06}\InprocServer32'
    trap '"$run" reg add "$server" /v ThreadingModel /d Both /f </dev/null >/dev/null 2>&1 || true' EXIT
    for model in Apartment Free; do
      "$run" reg add "$server" /v ThreadingModel /d "$model" /f </dev/null >/dev/null 2>&1
      rm -f report.json
      diagnose ""
      expect_rc 0
      expect ".filter.threading_model == \"$model\"" "$sound_filter" "$plain" "$sound"
    done
    # None: made only in a process's main apartment, which is the cause named.
    "$run" reg delete "$server" /v ThreadingModel /f </dev/null >/dev/null 2>&1
    rm -f report.json
    diagnose ""
    expect_rc 1
    expect '.filter.threading_model == ""' '.contracts | any(.name == "threading model" and .holds == false)'
    expect_problem "registered with no ThreadingModel, so COM makes it only in a process's main"
    ;;
  page_without)
    # A page without the B-frame combo box: the count asked never reaches the
    # filter, which codes no B pictures.
    diagnose "page-without=1013" --b-frames 2
    expect_rc 1
    expect '.page.controls | map(select(.id == 1013)) | length == 1 and all(.found == false and .agrees == false)' \
      '.page.controls | map(select(.id != 1013)) | all(.found and .agrees)' '.stream.reordered == false'
    expect_problem "control 1013 (combo box) is missing from the property page"
    ;;
  page_static)
    # A static text under the key-frame combo box's id: found, of the wrong
    # class, and the interval asked never reaches the filter.
    diagnose "page-static=1012"
    expect_rc 1
    expect '.page.controls | map(select(.id == 1012)) | length == 1 and all(.found and .class == "Static" and .agrees == false)' \
      '.page.controls | map(select(.id != 1012)) | all(.found and .agrees)' '.stream.idr_interval == 30'
    expect_problem "control 1012 (combo box) is a window of class Static"
    expect_problem "IDR pictures come up to 30 pictures apart, though one every 12"
    ;;
  bad_profile)
    # A profile the stand-in does not know makes its creation fail.
    diagnose "no-such-token"
    expect_rc 1
    expect '.filter.created == false and .filter.create_result == "0x80070057" and .filter.server_file_found'
    expect_problem "cannot be created (0x80070057)"
    expect_problem "NorvaneSoftEncoder.dll did not create it"
    ;;
  facts)
    # What a bug report needs: versions and paths, the system, the time,
    # control names, pins' media types; each under its key, of its type.
    version=$(cat "$build/version.txt")
    diagnose ""
    expect_rc 0
    expect '.tool.name == "norvdiag" and (.tool.version | startswith("'"$version"'"))' \
      '.run.time_utc | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")' \
      '.run.time_local | test("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [+-][0-9]{2}:[0-9]{2}$")' \
      '(.system.windows.product | test("Windows")) and (.system.windows.version | test("^[0-9]+\\.[0-9]+$")) and (.system.windows.build | type == "number") and (.system.windows.wine | type == "string" or type == "null")' \
      '.system.adapters | type == "array" and all(.name, .device_id, .driver_version, .driver_date | type == "string") and all(.primary | type == "boolean")' \
      '[.modules[].name] == ["norvdiag.exe", "Norvane.dll", "Pellmark.dll", "Framewell.dll", "encoder filter (NorvaneSoftEncoder.dll)"]' \
      '.modules | all(.found and (.file_version | startswith("'"$version"'")) and .company == "Norvane")' \
      '.modules[1:4] | all(.path | test("bin.(Norvane|Pellmark|Framewell)\\.dll$"))' \
      '.page.controls | all(.name | type == "string" and . != "unknown")' \
      '.page.controls | map(select(.id == 1012)) | .[0].name == "key-frame interval"' \
      '.filter.pins | map(select(.direction == "in")) | .[0].media_types == ["video/I420 640x360"]' \
      '.filter.pins | map(select(.direction == "out")) | .[0].media_types == ["video/H264 640x360"]' \
      '.probe.asked and .probe.norvisok == 0 and .probe.software_encoder and .probe.hardware_driver' \
      '.library.init_result == 0 and .verdict == "ok"'
    tr -d '\r' <out.txt >report.txt
    grep -q "^  1012 key-frame interval  expected combo box" report.txt || fail "the text report does not name control 1012"
    grep -q "^  Norvane.dll  *$version" report.txt || fail "the text report does not give Norvane.dll's version"
    rc=0
    "$run" "$exe" --version </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 0
    grep -q "^norvdiag $version" out.txt || fail "--version does not say norvdiag $version"
    grep -q "^Norvane.dll $version.* (Norvane), .*Norvane\.dll" out.txt || fail "--version does not name Norvane.dll's version"
    ;;
  no_library)
    # The library never ran: its answers are null, not 0, and the verdict
    # still stands on the filter alone.
    diagnose "" --no-library --frames 20
    expect_rc 0
    expect '.library.ran == false and .library.init_result == null and .library.encode_result == null' \
      '.probe.asked == false and .probe.norvisok == null and .verdict == "ok"'
    ;;
  bad_output_files)
    # A report or recording that cannot be written is refused before the
    # run, which would leave a log behind; each message names the option.
    for option in --json --record; do
      for row in "no/such/folder/out.dat|the folder no/such/folder/ does not exist" ".|is a folder; name a file in it"; do
        target=${row%%|*}
        rc=0
        "$run" "$exe" "$option" "$target" </dev/null >out.txt 2>err.txt || rc=$?
        expect_rc 3
        [ ! -s out.txt ] || fail "a report was printed although $option $target cannot be written"
        [ ! -e norv.log ] || fail "the library ran although $option $target cannot be written"
        grep -qF -- "$option $target" err.txt && grep -qF "${row#*|}" err.txt ||
          fail "stderr does not say why $option $target cannot be written: $(cat err.txt)"
      done
    done
    [ ! -e no ] || fail "a folder was made for the target"
    ;;
  large)
    # Frames of 4096x2304 (14 MB each, lossless), and long streams of large
    # ones, recorded: the samples go to the recording as they come and the
    # analysis keeps a window of each, so the run fits a 32-bit process.
    for row in "4096x2304|" "1920x1080|--frames 150 --record big.norvrec" "1280x720|--frames 300"; do
      size=${row%%|*}
      rm -f report.json
      # shellcheck disable=SC2086
      diagnose "" --size "$size" ${row#*|}
      expect_rc 0
      expect '.verdict == "ok" and .out_of_memory == null' ".stream.output_type == \"video/H264 $size\"" \
        '.stream.pictures_out == .stream.pictures_asked and .stream.library_frames == .stream.pictures_out' \
        '.library.frames_in == .stream.pictures_asked and .library.frames_out == .library.frames_in'
      [ -e big.norvrec ] || continue
      # Every sample the report counts, whole: the headers' lengths lead
      # from the magic to the file's end.
      [ "$(head -c 8 big.norvrec)" = NORVREC1 ] || fail "the recording does not begin with NORVREC1"
      bytes=$(stat -c %s big.norvrec)
      at=8
      samples=0
      while [ "$at" -lt "$bytes" ]; do
        at=$((at + 28 + $(od -An -tu4 -j "$at" -N4 big.norvrec | tr -d ' ')))
        samples=$((samples + 1))
      done
      [ "$at" -eq "$bytes" ] || fail "the last sample of the recording runs past its end"
      [ "$bytes" -gt $((150 * 1920 * 1080 * 3 / 2)) ] || fail "the recording holds $bytes bytes, less than the frames"
      jq -e --argjson n "$samples" '.stream.samples == $n' report.json >/dev/null ||
        fail "the recording holds $samples samples, the report counts $(jq .stream.samples report.json)"
      rm big.norvrec
    done
    ;;
  manual_init)
    # MANUAL=TRUE holds NORVInit in the property frame for as long as no one
    # closes it: an answer that never came is unknown, not 0 (success).
    printf 'MANUAL=TRUE\r\n' >norv.cfg
    diagnose "" --timeout 1 --frames 10
    expect_rc 1
    expect '.library.stuck and .library.init_result == null and .library.encode_result == null' \
      '.contracts | map(select(.name == "through Norvane.dll")) | .[0].found == "NORVInit did not return"'
    expect_problem "the library did not return from NORVInit"
    tr -d '\r' <out.txt >report.txt
    grep -q "^  NORVInit:          did not return$" report.txt || fail "the text report does not say NORVInit did not return"
    if grep -q "^  NORVInit:          0" report.txt; then fail "the text report gives NORVInit an answer"; fi
    ;;
  software_only)
    # The software encoder filter without the driver's service key: a sound
    # install, so exit 0 and a verdict that says so; NORVIsOK's 1 explained.
    key='HKLM\SYSTEM\CurrentControlSet\Services\amdagp'
    trap '"$run" reg add "$key" /f </dev/null >/dev/null 2>&1 || true' EXIT
    "$run" reg delete "$key" /f </dev/null >/dev/null 2>&1
    diagnose ""
    expect_rc 0
    expect '.verdict == "ok (software encoder, no hardware driver)" and .problems == []' \
      '.filter.driver_key == false and .probe.norvisok == 1 and .probe.software_encoder and .probe.hardware_driver == false' \
      '.probe.explanation | contains("this answer is expected and no problem")' \
      '.library.frames_out == .library.frames_in and .library.frames_in == 60' '.contracts | all(.holds)'
    grep -q "Verdict: ok (software encoder, no hardware driver)" out.txt || fail "the text verdict does not say so"
    ;;
  blocked_calls)
    # A filter whose call never returns: the call is named, the report is
    # still written, and the tool ends with 3 at once instead of waiting.
    for row in "run|Run" "pause|Pause" "stop|Stop" "connect|Connecting the encoder"; do
      token=${row%%|*}
      call=${row#*|}
      rm -f report.json
      started=$(date +%s)
      diagnose "block-in=$token" --timeout 5
      took=$(($(date +%s) - started))
      expect_rc 3
      [ "$took" -lt 40 ] || fail "block-in=$token: the tool took $took s"
      expect ".unreturned_call == \"$call\"" '.library.ran == false' '.probe.asked == false'
      expect_problem "$call did not return within 5 s"
      grep -q "$call did not return within 5 s" out.txt || fail "block-in=$token: the text report does not name the call"
    done
    ;;
  usage)
    rc=0
    "$run" "$exe" --frames zero </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 2
    grep -q "bad value for --frames" err.txt || fail "stderr does not name the bad value"
    for bad in "--size 641x360|must be even; it takes WxH" "--gop 25|it takes one of 0, 12, 15, 50 or 60" \
      "--size|--size needs a value: WxH"; do
      rc=0
      # shellcheck disable=SC2086
      "$run" "$exe" ${bad%%|*} </dev/null >out.txt 2>err.txt || rc=$?
      expect_rc 2
      grep -q -- "${bad#*|}" err.txt || fail "${bad%%|*}: stderr does not say \"${bad#*|}\": $(head -n 1 err.txt)"
    done
    rc=0
    "$run" "$exe" --help </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 0
    grep -q "Exit codes: 0" out.txt || fail "--help does not document the exit codes"
    ;;
  bridge)
    # This Windows (the 32-bit prefix) runs no 64-bit host: the bridge of the
    # build tree is reported, with which process loads what, and judged on
    # nothing; a copy of the install without the helper is still no problem.
    version=$(cat "$build/version.txt")
    expect_bridge_files_of_the_tree
    diagnose "" --frames 20
    expect_rc 0
    expect "$bridge_of_the_tree" '.bridge.windows_64bit == false and .bridge.native_machine == "i386"' \
      '.bridge.wow64 == false and .bridge.judged == false' \
      '.bridge.information == ["this Windows is 32-bit: no 64-bit host runs here, so the bridge'"'"'s files are information only"]' \
      '.problems == [] and .verdict == "ok"'
    expect_bridge_text
    grep -q "^  Windows:  *32-bit (native machine i386; told by " report.txt ||
      fail "the text report does not say the Windows is 32-bit"
    copy_install
    rm install/norvbridge32.exe
    diagnose "" --frames 20 --no-library
    expect_rc 0
    expect '.problems == [] and .verdict == "ok" and .bridge.installed' \
      '.bridge.modules[3] | .name == "norvbridge32.exe" and .found == false and .machine == null and .file_version == null' \
      '.bridge.information[1] | startswith("on a 64-bit Windows this would be a problem: x64\\Norvane.dll is installed") and contains("norvbridge32.exe is missing")'
    ;;
  bridge64.*)
    # The 64-bit tree's WoW64 prefix: a 64-bit Windows, where the bridge is
    # judged. The build tree's is sound; copies of the install break it.
    version=$(cat "$build/version.txt")
    expect_bridge_files_of_the_tree
    windows64='.bridge.windows_64bit and .bridge.native_machine == "amd64" and .bridge.wow64 and .bridge.judged'
    case ${case_name#bridge64.} in
      sound)
        diagnose "" --frames 20
        expect_rc 0
        expect "$bridge_of_the_tree" "$windows64" \
          '.bridge.information == ["the bridge is in place for 64-bit hosts"]' '.problems == [] and .verdict == "ok"'
        expect_bridge_text
        grep -q "^  Windows:  *64-bit (native machine amd64; norvdiag runs under WoW64; told by " report.txt ||
          fail "the text report does not say the Windows is 64-bit"
        ;;
      no_helper)
        copy_install
        rm install/norvbridge32.exe
        diagnose "" --frames 20
        expect_rc 1
        expect "$windows64" '.bridge.modules[3].found == false' '.bridge.information == []' '.problems | length == 1'
        expect_problem "x64\\Norvane.dll is installed (${copy}x64\\Norvane.dll) but its 32-bit helper norvbridge32.exe is missing (${copy}norvbridge32.exe)"
        grep -q "^  - x64.Norvane.dll is installed .* so every NORVIsOK and NORVInit of a 64-bit host fails" out.txt ||
          fail "the text report does not list the missing helper"
        ;;
      x64_helper)
        # A 64-bit program under the helper's name.
        copy_install
        cp "$bin/x64/norvenc.exe" install/norvbridge32.exe
        diagnose "" --frames 20
        expect_rc 1
        expect "$windows64" '.bridge.modules[3] | .found and .machine == "amd64"' '.problems | length == 1'
        expect_problem "the bridge's helper ${copy}norvbridge32.exe is not a 32-bit (i386) program (its PE header names amd64)"
        ;;
      no_bridge)
        # No x64 folder at all: only 32-bit hosts can use the install, which
        # is information.
        copy_install
        rm -r install/x64
        diagnose "" --frames 20
        expect_rc 0
        expect '.bridge.windows_64bit and .bridge.installed == false and .bridge.judged == false' \
          '.bridge.processes == null and (.bridge.modules[0:3] | all(.found == false and .file_version == null and .machine == null))' \
          '.problems == [] and .verdict == "ok"'
        jq -e --arg t "no 64-bit bridge installed (no ${copy}x64\\Norvane.dll): only 32-bit hosts can use this install" \
          '.bridge.information == [$t]' report.json >/dev/null ||
          fail "the report does not say that no bridge is installed: $(jq -c .bridge.information report.json)"
        ;;
      *) fail "unknown case" ;;
    esac
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
