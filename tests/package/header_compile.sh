#!/bin/sh
# norvane.h as hosts compile it: C89 to C11 and C++98 to C++20, strict and
# warning-free, with the 32-bit compilers the DLL is built with and the 64-bit
# ones a 64-bit host uses (the layout checks hold for both).
#   header_compile.sh SOURCE_DIR
set -eu
src=$1
use=$(dirname "$0")/header_use.c
out=$(mktemp -d /tmp/norvane-header.XXXXXX)
trap 'rm -rf "$out"' EXIT
failed=0
for arch in i686 x86_64; do
  for std in c89 c99 c11; do
    "$arch-w64-mingw32-gcc" -std=$std -Wall -Wextra -pedantic -Werror -I"$src/contracts" \
      -c "$use" -o "$out/use.o" || { echo "FAIL: $arch gcc -std=$std" >&2; failed=1; }
  done
  for std in c++98 c++03 c++11 c++14 c++17 c++20; do
    "$arch-w64-mingw32-g++" -x c++ -std=$std -Wall -Wextra -pedantic -Werror -I"$src/contracts" \
      -c "$use" -o "$out/use.o" || { echo "FAIL: $arch g++ -std=$std" >&2; failed=1; }
  done
done
# The layout checks must be able to fail: a record of another size is refused.
sed 's/int32_t Flags;/int32_t Flags; int32_t extra;/' "$src/contracts/norvane.h" >"$out/norvane.h"
if i686-w64-mingw32-gcc -std=c89 -I"$out" -c "$use" -o "$out/use.o" 2>/dev/null; then
  echo "FAIL: a 48-byte EncoderParams passes the layout check" >&2
  failed=1
fi
# Every function type and export carries the calling convention.
untyped=$(grep -n '^typedef int32_t(\|^NORV_EXPORT' "$src/contracts/norvane.h" | grep -v NORV_CDECL || true)
[ -z "$untyped" ] || { echo "FAIL: without NORV_CDECL: $untyped" >&2; failed=1; }
[ $failed -eq 0 ] && echo "ok (norvane.h)"
exit $failed
