#!/bin/sh
# The package as a user meets it: unpacked into a fresh folder outside the
# build tree, the software filter registered from there, a clip encoded with
# the unpacked norvenc and decoded bit-exact, the diagnosis run from there,
# and the filter unregistered again.
#   package_e2e.sh SOURCE_DIR WIN_BUILD_DIR
set -eu
src=$1
build=$2
. "$(dirname "$0")/../support/wine_case.sh"
use_prefix "$build" isolated
clsid_key='HKCR\CLSID\{758C0F02-DF95-11D2-8E75-00104B93CF06}\InprocServer32'
work=$(mktemp -d /tmp/norvane-package.XXXXXX)

# The isolated prefix's own registration of the build's filter comes back
# whatever happens here.
restore() {
  "$run" regsvr32 /s "$("$run" winepath -w "$build/bin/NorvaneSoftEncoder.dll" 2>/dev/null)" </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap restore EXIT

start_prefix

fail() {
  echo "FAIL (package): $*" >&2
  for f in err.txt out.txt; do
    if [ -s "$f" ]; then echo "--- $f:" >&2; tr -d '\r' <"$f" | tail -n 15 >&2; fi
  done
  exit 1
}

version=$(cat "$build/version.txt")
zip=$(sh "$src/cmake/package.sh" "$src" "$build" "$work/dist")
[ "$zip" = "$work/dist/norvane-$version-win32.zip" ] || fail "package.sh wrote $zip"
unzip -q "$zip" -d "$work/user"
folder=$work/user/norvane-$version-win32
listing=$(cd "$folder" && ls | sort | tr '\n' ' ')
expected="Framewell.dll INSTALL.txt Norvane.dll NorvaneSoftEncoder.dll Pellmark.dll norvane.h norvbridge32.exe norvdiag.exe norvenc.exe x64 "
[ "$listing" = "$expected" ] || fail "the package holds: $listing"
listing=$(cd "$folder/x64" && ls | sort | tr '\n' ' ')
expected="Norvane.dll Norvane.lib Pellmark.dll libNorvane.dll.a norvenc.exe "
[ "$listing" = "$expected" ] || fail "the package's x64 folder holds: $listing"
grep -q "regsvr32" "$folder/INSTALL.txt" || fail "INSTALL.txt does not say how to register the filter"

cd "$folder"
"$run" regsvr32 /s NorvaneSoftEncoder.dll </dev/null >/dev/null 2>&1 || fail "regsvr32 failed in the unpacked folder"
"$run" reg query "$clsid_key" /ve </dev/null 2>/dev/null | tr -d '\r' >reg.txt
grep -q "norvane-$version-win32" reg.txt || fail "the class is not registered from the unpacked folder: $(cat reg.txt)"

ffmpeg -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 25 -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
ffmpeg -v error -i "$work/clip.y4m" -f rawvideo -pix_fmt yuv420p -y "$work/ref.yuv"
cp "$work/clip.y4m" clip.y4m
rc=0
"$run" ./norvenc.exe --timeout 60 clip.y4m -o out.h264 </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the unpacked norvenc answered $rc"
ffmpeg -v error -f h264 -i out.h264 -f rawvideo -pix_fmt yuv420p -y dec.yuv || fail "ffmpeg cannot decode out.h264"
cmp -s "$work/ref.yuv" dec.yuv || fail "out.h264 does not decode to the clip's frames"

rc=0
"$run" ./norvdiag.exe --frames 20 --json diag.json </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the unpacked norvdiag answered $rc"
jq -e --arg v "norvane-$version-win32" '.verdict == "ok" and (.filter.inproc_server | contains($v))' diag.json \
  >/dev/null || fail "norvdiag did not find the unpacked filter sound: $(jq -c '[.filter.inproc_server, .problems]' diag.json)"

"$run" regsvr32 /s /u NorvaneSoftEncoder.dll </dev/null >/dev/null 2>&1 || fail "regsvr32 /u failed"
if "$run" reg query "$clsid_key" </dev/null >/dev/null 2>&1; then fail "the class is still registered after regsvr32 /u"; fi
echo "ok (package $version)"
