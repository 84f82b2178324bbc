#!/bin/sh
# The package as a 64-bit host's developer meets it: unpacked outside the
# build tree, the example hosts (the minimal host and the recorder) built
# for x86-64 from the unpacked header alone and given the package's x64
# folder, which serves them through the unpacked helper and 32-bit
# library, bit-exact; hosts linked through the
# 64-bit import libraries; the unpacked 64-bit norvenc, bit-exact. The
# 64-bit prefix's stand-in filter is the build's (the same file as the
# package's), so its registration stays as it is.
#   package64_e2e.sh SOURCE_DIR WIN_BUILD_DIR WIN64_BUILD_DIR
set -eu
src=$1
build=$2
build64=$3
. "$(dirname "$0")/../support/wine_case.sh"
use_prefix "$build64" shared
work=$(mktemp -d /tmp/norvane-package64.XXXXXX)
trap 'rm -rf "$work"' EXIT
start_prefix

fail() {
  echo "FAIL (64-bit package): $*" >&2
  for f in err.txt out.txt; do
    if [ -s "$f" ]; then echo "--- $f:" >&2; tr -d '\r' <"$f" | tail -n 15 >&2; fi
  done
  exit 1
}

windows_path() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

version=$(cat "$build/version.txt")
zip=$(sh "$src/cmake/package.sh" "$src" "$build" "$work/dist")
unzip -q "$zip" -d "$work/user"
folder=$work/user/norvane-$version-win32
cd "$work"

# Only lines of the probe, or none, in a log a correct host leaves.
no_errors() {
  errors=$(grep ' ERROR ' "$1" 2>/dev/null | grep -v 'No AMD AGP Driver found' || true)
  [ -z "$errors" ] || fail "$2: norv.log holds ERROR lines: $errors"
}

x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$folder" "$folder/examples/minimal_host.c" \
  -o minimal_host64.exe 2>err.txt || fail "the example host does not build for x86-64 from the package"
ffmpeg -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 25 -pix_fmt yuv420p -f rawvideo -y in.yuv
rc=0
"$run" ./minimal_host64.exe "$(windows_path "$folder/x64")" 320 240 "$(windows_path "$work/in.yuv")" example.h264 \
  </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the 64-bit example host answered $rc"
ffmpeg -v error -f h264 -i example.h264 -f rawvideo -pix_fmt yuv420p -y example.yuv || fail "ffmpeg cannot decode example.h264"
cmp -s in.yuv example.yuv || fail "example.h264 does not decode to the clip's frames"
no_errors norv.log "the example host"
# Served by the package's own helper and library, not the build's.
grep -q "Exit of NORVClose" norv.log || fail "norv.log holds no line of the 32-bit library"

# The recorder example for x86-64: two sessions at once through the
# unpacked bridge's second interface, each bit-exact.
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$folder" "$folder/examples/recorder.c" \
  -o recorder64.exe 2>err.txt || fail "the recorder example does not build for x86-64 from the package"
sh "$src/tests/package/example_recorder.sh" "$build64" shared "$work/recorder64.exe" "$folder/x64" "$work/recorder" ||
  fail "the 64-bit recorder example built from the package does not record bit-exact"

# Hosts linked through the 64-bit import libraries, in the x64 folder beside
# the DLL: mingw's, and an MSVC-style link (clang for the MSVC target,
# lld-link) against x64/Norvane.lib, with no C runtime.
x86_64-w64-mingw32-gcc -Wall -Wextra -Werror -I"$folder" "$src/tests/package/import_host.c" -L"$folder/x64" \
  -lNorvane -o "$folder/x64/import_host_mingw.exe" 2>err.txt || fail "a host does not link with x64/libNorvane.dll.a"
printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess\n' >kernel32.def
llvm-dlltool -m i386:x86-64 -d kernel32.def -l kernel32.lib
clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-stack-protector -DIMPORT_HOST_NO_CRT -Wall -Wextra -Werror \
  -I"$folder" -c "$src/tests/package/import_host.c" -o import_host.obj 2>err.txt ||
  fail "the import host does not compile for the x64 MSVC target"
lld-link /nologo /entry:entry /subsystem:console /nodefaultlib import_host.obj "$folder/x64/Norvane.lib" kernel32.lib \
  /out:"$folder/x64/import_host_msvc.exe" >err.txt 2>&1 || fail "a host does not link with x64/Norvane.lib"
for host in import_host_mingw.exe import_host_msvc.exe; do
  rc=0
  (cd "$folder/x64" && "$run" "./$host" </dev/null >"$work/out.txt" 2>"$work/err.txt") || rc=$?
  [ "$rc" -eq 0 ] || fail "$host answered $rc"
done

ffmpeg -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 25 -pix_fmt yuv420p -f yuv4mpegpipe -y clip.y4m
rm -f norv.log
rc=0
"$run" "$folder/x64/norvenc.exe" --timeout 60 clip.y4m -o out.h264 </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the unpacked 64-bit norvenc answered $rc"
ffmpeg -v error -f h264 -i out.h264 -f rawvideo -pix_fmt yuv420p -y dec.yuv || fail "ffmpeg cannot decode out.h264"
cmp -s in.yuv dec.yuv || fail "the 64-bit norvenc's out.h264 does not decode to the clip's frames"
no_errors norv.log "the 64-bit norvenc"
echo "64-bit package: example host, both import libraries and norvenc from the unpacked zip"
