#!/bin/sh
# The package as a user meets it: unpacked into a fresh folder outside the
# build tree, the software filter registered from there, a clip encoded with
# the unpacked norvenc and decoded bit-exact, the example hosts (the minimal
# host and the recorder) built from the unpacked header alone and run
# bit-exact, hosts linked through each import library, the diagnosis run
# from there (with the 64-bit bridge it finds there), and the filter
# unregistered again.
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
expected="CHANGELOG.md Framewell.dll INSTALL.txt LICENSE.txt Norvane.dll Norvane.lib NorvaneSoftEncoder.dll Pellmark.dll examples host-api.md libNorvane.dll.a norvane.h norvbridge32.exe norvdiag.exe norvenc.exe x64 "
[ "$listing" = "$expected" ] || fail "the package holds: $listing"
[ "$(cd "$folder/examples" && ls | tr '\n' ' ')" = "minimal_host.c recorder.c " ] ||
  fail "the examples folder holds: $(ls "$folder/examples")"
listing=$(cd "$folder/x64" && ls | sort | tr '\n' ' ')
expected="Norvane.dll Norvane.lib Pellmark.dll libNorvane.dll.a norvenc.exe "
[ "$listing" = "$expected" ] || fail "the package's x64 folder holds: $listing"
grep -q "regsvr32" "$folder/INSTALL.txt" || fail "INSTALL.txt does not say how to register the filter"
grep -q "host-api.md" "$folder/INSTALL.txt" || fail "INSTALL.txt does not point to the reference"
grep -q "Copyright (c) 2026 the Norvane developers" "$folder/LICENSE.txt" || fail "LICENSE.txt lacks its copyright line"
grep -q "^MIT License" "$folder/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q "^## Unreleased" "$folder/CHANGELOG.md" && grep -q "^## $version" "$folder/CHANGELOG.md" ||
  fail "CHANGELOG.md has no entry for $version"
grep -q "NORVGetSPSPPS" "$folder/host-api.md" || fail "host-api.md is not the reference"

# Both import libraries bind the 32-bit C names of the two exports.
for lib in libNorvane.dll.a Norvane.lib; do
  symbols=$(llvm-nm "$folder/$lib" | awk '{print $NF}' | sort -u | tr '\n' ' ')
  for symbol in _NORVCreateEncoder __imp__NORVCreateEncoder _NORVIsOK __imp__NORVIsOK; do
    case " $symbols" in *" $symbol "*) ;; *) fail "$lib lacks $symbol: $symbols" ;; esac
  done
done
# The 64-bit ones bind the same names, undecorated.
for lib in x64/libNorvane.dll.a x64/Norvane.lib; do
  symbols=$(llvm-nm "$folder/$lib" | awk '{print $NF}' | sort -u | tr '\n' ' ')
  for symbol in NORVCreateEncoder __imp_NORVCreateEncoder NORVIsOK __imp_NORVIsOK; do
    case " $symbols" in *" $symbol "*) ;; *) fail "$lib lacks $symbol: $symbols" ;; esac
  done
done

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

# The example host, built against the unpacked header alone, loads the
# unpacked library by full path and encodes bit-exact.
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$folder" "$folder/examples/minimal_host.c" \
  -o "$work/minimal_host.exe" 2>err.txt || fail "the example host does not build from the package"
ffmpeg -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 25 -pix_fmt yuv420p -f rawvideo -y "$work/in.yuv"
rc=0
"$run" "$work/minimal_host.exe" "$("$run" winepath -w "$folder" 2>/dev/null | tr -d '\r')" 320 240 \
  "$("$run" winepath -w "$work/in.yuv" 2>/dev/null | tr -d '\r')" example.h264 </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the example host answered $rc"
ffmpeg -v error -f h264 -i example.h264 -f rawvideo -pix_fmt yuv420p -y example.yuv || fail "ffmpeg cannot decode example.h264"
cmp -s "$work/in.yuv" example.yuv || fail "example.h264 does not decode to the clip's frames"

# The recorder example, built the same way, records two clips at once
# through the unpacked library's second interface, each bit-exact.
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$folder" "$folder/examples/recorder.c" \
  -o "$work/recorder.exe" 2>err.txt || fail "the recorder example does not build from the package"
sh "$src/tests/package/example_recorder.sh" "$build" isolated "$work/recorder.exe" "$folder" "$work/recorder" ||
  fail "the recorder example built from the package does not record bit-exact"

# Hosts linked through the import libraries, beside the DLLs: mingw's, and
# an MSVC-style link (clang for the MSVC target, lld-link with /SAFESEH as
# Visual Studio's x86 default) against Norvane.lib, with no C runtime.
i686-w64-mingw32-gcc -Wall -Wextra -Werror -I"$folder" "$src/tests/package/import_host.c" -L"$folder" -lNorvane \
  -o import_host_mingw.exe 2>err.txt || fail "a host does not link with libNorvane.dll.a"
printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess@4\n' >"$work/kernel32.def"
llvm-dlltool -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -fno-stack-protector -DIMPORT_HOST_NO_CRT -Wall -Wextra -Werror \
  -I"$folder" -c "$src/tests/package/import_host.c" -o "$work/import_host.obj" 2>err.txt ||
  fail "the import host does not compile for the MSVC target"
lld-link /nologo /safeseh /entry:entry /subsystem:console /nodefaultlib "$work/import_host.obj" Norvane.lib \
  "$work/kernel32.lib" /out:import_host_msvc.exe >err.txt 2>&1 || fail "a host does not link with Norvane.lib"
for host in import_host_mingw.exe import_host_msvc.exe; do
  rc=0
  "$run" "./$host" </dev/null >out.txt 2>err.txt || rc=$?
  [ "$rc" -eq 0 ] || fail "$host answered $rc"
done

rc=0
"$run" ./norvdiag.exe --frames 20 --json diag.json </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the unpacked norvdiag answered $rc"
# Without the driver's service key the software filter's verdict says so.
jq -e --arg v "norvane-$version-win32" \
  '.verdict == (if .filter.driver_key then "ok" else "ok (software encoder, no hardware driver)" end)
   and (.filter.inproc_server | contains($v))' diag.json \
  >/dev/null || fail "norvdiag did not find the unpacked filter sound: $(jq -c '[.filter.inproc_server, .problems]' diag.json)"
# The unpacked 64-bit bridge: each file found in the folder, of this release
# and of the machine it is built for, which process loads what from there,
# and on this 32-bit Windows information only.
jq -e --arg f "$("$run" winepath -w "$folder" </dev/null 2>/dev/null | tr -d '\r')\\" --arg v "$version" '
  .bridge.folder == $f and .bridge.installed and .bridge.windows_64bit == false and .bridge.judged == false and
  [.bridge.modules[].path] == [$f + "x64\\Norvane.dll", $f + "x64\\Pellmark.dll", $f + "x64\\norvenc.exe",
    $f + "norvbridge32.exe"] and
  [.bridge.modules[].machine] == ["amd64", "amd64", "amd64", "i386"] and
  (.bridge.modules | all(.found and (.file_version | startswith($v)) and .company == "Norvane")) and
  .bridge.processes[0].loads == [$f + "x64\\Norvane.dll", $f + "x64\\Pellmark.dll"] and
  .bridge.processes[1].loads == [$f + "Norvane.dll", $f + "Pellmark.dll", $f + "Framewell.dll", .filter.inproc_server] and
  (.filter.inproc_server | ascii_downcase) == ($f + "NorvaneSoftEncoder.dll" | ascii_downcase) and
  .bridge.information == ["this Windows is 32-bit: no 64-bit host runs here, so the bridge'"'"'s files are information only"]' \
  diag.json >/dev/null || fail "norvdiag's bridge facts do not describe the unpacked folder: $(jq -c .bridge diag.json)"

"$run" regsvr32 /s /u NorvaneSoftEncoder.dll </dev/null >/dev/null 2>&1 || fail "regsvr32 /u failed"
if "$run" reg query "$clsid_key" </dev/null >/dev/null 2>&1; then fail "the class is still registered after regsvr32 /u"; fi
echo "ok (package $version)"
