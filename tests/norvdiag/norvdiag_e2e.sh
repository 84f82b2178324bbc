#!/bin/sh
# norvdiag under Wine against the stand-in encoder filter: for each behaviour
# profile of the stand-in the JSON report must state what the profile does,
# and each broken contract must give a problem that names its cause.
#   norvdiag_e2e.sh CASE WIN_BUILD_DIR WORK_DIR
set -eu
case_name=$1
build=$2
work=$3
exe=$build/bin/norvdiag.exe
. "$(dirname "$0")/../support/wine_case.sh"
# The case that changes a class registration runs in the isolated prefix.
if [ "$case_name" = no_class ]; then use_prefix "$build" isolated; else use_prefix "$build" shared; fi
enter_case_folder "$work"
start_prefix

fail() {
  echo "FAIL ($case_name): $*" >&2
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

# What a stream of the stand-in shows in every profile unless a row says otherwise.
sound_filter='.filter.created and .filter.name != "" and .filter.inproc_server != "" and
  (.filter.pins | any(.direction == "in" and .accepts_i420)) and
  (.page.controls | length == 21 and all(.found and .agrees))'

# The stream of the stand-in's plain profile; a row states what differs.
plain='.stream.time_stamps == false and .stream.latency_pictures == 0 and .stream.nal_units_per_sample == "one" and
  .stream.start_code_bytes == [4] and .stream.access_unit_delimiters == false and .stream.sei == false and
  .stream.slices_per_picture == 1 and .stream.reordered == false and .stream.parameter_sets_before_idr'
# Every packaging of the stand-in is one the library takes apart whole: no
# unit hidden from it, no sample without a start code, every picture through
# the stand-in and through the library, every contract held.
sound='.stream.hidden_picture_starts == 0 and .stream.hidden_parameter_sets == 0 and .stream.hidden_openings == 0 and
  .stream.samples_without_start_code == 0 and .stream.pps_before_idr and .stream.assumptions_hold and
  .stream.pictures_out == .stream.pictures_asked and .library.frames_in == .stream.pictures_asked and
  .library.frames_out == .library.frames_in and .library.encode_result == 0 and .library.stuck == false and
  (.contracts | length == 17 and all(.holds)) and .problems == [] and .verdict == "ok"'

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

case $case_name in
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
    expect_problem "IDR pictures come every 30 pictures, not every 12"
    ;;
  bad_profile)
    # A profile the stand-in does not know makes its creation fail.
    diagnose "no-such-token"
    expect_rc 1
    expect '.filter.created == false and .filter.create_result == "0x80070057" and .filter.server_file_found'
    expect_problem "cannot be created (0x80070057)"
    expect_problem "NorvaneSoftEncoder.dll did not create it"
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
      expect ".unreturned_call == \"$call\"" '.library.ran == false'
      expect_problem "$call did not return within 5 s"
      grep -q "$call did not return within 5 s" out.txt || fail "block-in=$token: the text report does not name the call"
    done
    ;;
  usage)
    rc=0
    "$run" "$exe" --frames zero </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 2
    grep -q "bad value for --frames" err.txt || fail "stderr does not name the bad value"
    rc=0
    "$run" "$exe" --help </dev/null >out.txt 2>err.txt || rc=$?
    expect_rc 0
    grep -q "Exit codes: 0" out.txt || fail "--help does not document the exit codes"
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
