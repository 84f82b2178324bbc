# Sourced by the shell-driven Wine tests. Each case picks its prefix, then
# starts that prefix's server and helper processes away from the test's own
# pipes, which CTest would otherwise wait on.

# use_prefix BUILD shared|isolated: sets prefix and run for this case.
use_prefix() {
  if [ "$2" = isolated ]; then
    prefix=$1/wineprefix-isolated
    run=$1/wine-run-isolated
  else
    prefix=$1/wineprefix
    run=$1/wine-run
  fi
}

start_prefix() {
  WINEPREFIX=$prefix wineserver -p15 </dev/null >/dev/null 2>&1 || true
  "$run" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# enter_case_folder DIR: DIR, emptied, becomes the working folder.
enter_case_folder() {
  mkdir -p "$1"
  cd "$1"
  rm -rf ./*
}
