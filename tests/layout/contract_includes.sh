#!/bin/sh
# The companion modules, the encoder filter and the tools meet the library
# only through its contracts: src/companions and the host's api/norvane.h.
# Lists every include of the library's internals from their sources and fails
# when there is one.
top=$1
found=$(cd "$top" && grep -rnE '#include "(api|channel|graph|props|stream)/' \
  modules encoder tools --include='*.h' --include='*.cpp' --include='*.rc' | grep -v '"api/norvane.h"')
if [ -n "$found" ]; then
  echo "includes of the library's internals:"
  echo "$found"
  exit 1
fi
echo "only contracts included"
