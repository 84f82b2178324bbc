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

# What the package holds, one line each: how the file is made, where it
# comes from, and its path in the package.
#   binary  a built file of WIN_BUILD_DIR, stripped
#   text    a file of the tree with CRLF line ends (Windows users read them
#           in Notepad)
#   copy    a file of the tree as it is
#   mingw   the import library for mingw, made from the .def
#   msvc    the import library for MSVC, made from the .def
# The same kinds with 64 after them are the x86-64 ones, for 64-bit hosts:
# the bridge DLL, its logging module, its import libraries and norvenc.
manifest="
binary bin/Norvane.dll Norvane.dll
binary bin/Pellmark.dll Pellmark.dll
binary bin/Framewell.dll Framewell.dll
binary bin/NorvaneSoftEncoder.dll NorvaneSoftEncoder.dll
binary bin/norvenc.exe norvenc.exe
binary bin/norvdiag.exe norvdiag.exe
binary bin/norvbridge32.exe norvbridge32.exe
binary64 bin/x64/Norvane.dll x64/Norvane.dll
binary64 bin/x64/Pellmark.dll x64/Pellmark.dll
binary64 bin/x64/norvenc.exe x64/norvenc.exe
mingw64 src/norvane.def x64/libNorvane.dll.a
msvc64 src/norvane.def x64/Norvane.lib
copy contracts/norvane.h norvane.h
mingw src/norvane.def libNorvane.dll.a
msvc src/norvane.def Norvane.lib
text INSTALL.txt INSTALL.txt
text docs/host-api.md host-api.md
text examples/minimal_host.c examples/minimal_host.c
text examples/recorder.c examples/recorder.c
text LICENSE LICENSE.txt
text CHANGELOG.md CHANGELOG.md
"

# binutils' dlltool makes what mingw's linker expects; MSVC's linker asks
# for the short import format, which llvm-dlltool makes: the long format's
# objects carry no SafeSEH mark, and /SAFESEH (the x86 default of Visual
# Studio projects) refuses them.
echo "$manifest" | while read -r how from to; do
  [ -n "$how" ] || continue
  mkdir -p "$(dirname "$stage/$to")"
  case $how in
    binary)
      [ -f "$win/$from" ] || { echo "package: $win/$from is missing; build first" >&2; exit 1; }
      i686-w64-mingw32-strip -o "$stage/$to" "$win/$from" ;;
    binary64)
      [ -f "$win/$from" ] || { echo "package: $win/$from is missing; build the win64 tree first" >&2; exit 1; }
      x86_64-w64-mingw32-strip -o "$stage/$to" "$win/$from" ;;
    text) sed 's/\r*$/\r/' "$src/$from" >"$stage/$to" ;;
    copy) cp "$src/$from" "$stage/$to" ;;
    mingw) i686-w64-mingw32-dlltool -m i386 -d "$src/$from" -D Norvane.dll -l "$stage/$to" ;;
    msvc) llvm-dlltool -m i386 -d "$src/$from" -D Norvane.dll -l "$stage/$to" ;;
    mingw64) x86_64-w64-mingw32-dlltool -m i386:x86-64 -d "$src/$from" -D Norvane.dll -l "$stage/$to" ;;
    msvc64) llvm-dlltool -m i386:x86-64 -d "$src/$from" -D Norvane.dll -l "$stage/$to" ;;
    *) echo "package: unknown kind $how" >&2; exit 1 ;;
  esac
done

(cd "$out" && zip -q -X -r "$name.zip" "$name")
rm -rf "$stage"
echo "$out/$name.zip"
