#!/bin/sh
# package.sh SOURCE_DIR WIN_BUILD_DIR OUT_DIR: writes
# OUT_DIR/norvane-VERSION-win32.zip from a built Windows tree and prints its path.
set -eu
src=$1
win=$2
out=$3
version=$(cat "$win/version.txt")
name=norvane-$version-win32
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"
for f in Norvane.dll Pellmark.dll Framewell.dll NorvaneSoftEncoder.dll norvbridge32.exe norvenc.exe norvdiag.exe; do
  [ -f "$win/bin/$f" ] || { echo "package: $win/bin/$f is missing; build first" >&2; exit 1; }
  i686-w64-mingw32-strip -o "$stage/$f" "$win/bin/$f"
done
cp "$src/src/api/norvane.h" "$stage/"
# For 64-bit hosts: the bridge DLL with its logging module, its import
# libraries (mingw and MSVC, from the exports' .def) and the 64-bit norvenc.
mkdir -p "$stage/x64"
for f in Norvane.dll Pellmark.dll norvenc.exe; do
  [ -f "$win/bin/x64/$f" ] || { echo "package: $win/bin/x64/$f is missing; build the win64 tree first" >&2; exit 1; }
  x86_64-w64-mingw32-strip -o "$stage/x64/$f" "$win/bin/x64/$f"
done
x86_64-w64-mingw32-dlltool -m i386:x86-64 -d "$src/src/norvane.def" -D Norvane.dll -l "$stage/x64/libNorvane.dll.a"
x86_64-w64-mingw32-dlltool -m i386:x86-64 -d "$src/src/norvane.def" -D Norvane.dll -l "$stage/x64/Norvane.lib"
# Windows users read the notes in Notepad: CRLF line ends.
sed 's/$/\r/' "$src/INSTALL.txt" >"$stage/INSTALL.txt"
(cd "$out" && zip -q -X -r "$name.zip" "$name")
rm -rf "$stage"
echo "$out/$name.zip"
