#!/bin/sh
# The companion modules, the encoder filter, the bridge and the tools meet
# the library only through contracts/: their targets have no include root
# in src/, so the library's internals ("api/...", "stream/...") do not build
# there. What the build cannot refuse is checked here: the spelling of the
# internals from the project's root ("src/..."), and every include in
# common/h264 and tools/mp4 beyond the standard library (and, for tools/mp4,
# common/h264). Fails when there is one.
top=$1
found=$(cd "$top" && grep -rnE '#include "src/' modules encoder bridge tools examples \
  --include='*.h' --include='*.cpp' --include='*.c' --include='*.rc')
if [ -n "$found" ]; then
  echo "includes of the library's internals:"
  echo "$found"
  exit 1
fi
# The shared module itself stays pure: the standard library and its own
# headers, no Windows and nothing of the library.
impure=$(cd "$top" && grep -rnE '#include [<"]' common/h264 --include='*.h' --include='*.cpp' |
  grep -vE '#include "common/h264/|#include <(algorithm|array|cstddef|cstdint|cstring|deque|vector|utility)>')
if [ -n "$impure" ]; then
  echo "includes beyond the standard library in common/h264:"
  echo "$impure"
  exit 1
fi
# The MP4 writer likewise: the standard library, the H.264 module and its
# own headers, so it builds and is tested natively.
impure=$(cd "$top" && grep -rnE '#include [<"]' tools/mp4 --include='*.h' --include='*.cpp' |
  grep -vE '#include "(common/h264|tools/mp4)/|#include <(algorithm|array|cstddef|cstdint|cstdio|cstring|utility|vector)>')
if [ -n "$impure" ]; then
  echo "includes beyond the standard library and common/h264 in tools/mp4:"
  echo "$impure"
  exit 1
fi
echo "only contracts included"
