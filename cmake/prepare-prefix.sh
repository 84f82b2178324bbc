#!/bin/sh
# prepare-prefix.sh WINE_RUN PREFIX [DLL_TO_REGISTER...]
# NORV_REGSVR32 names another regsvr32 (the 32-bit one of a 64-bit prefix).
set -e
run=$1; prefix=$2; shift 2
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  "$run" wineboot -i </dev/null >/dev/null 2>&1
  "$run" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f </dev/null >/dev/null 2>&1
  # Window creation fails until the server restarts with the null driver.
  wineserver -k || true
  wineserver -w || true
fi
# The driver's service key that NORVIsOK probes for: the software encoder
# filter registered below stands in for the driver's filter.
"$run" reg add 'HKLM\SYSTEM\CurrentControlSet\Services\amdagp' /f </dev/null >/dev/null 2>&1
for dll in "$@"; do
  "$run" "${NORV_REGSVR32:-regsvr32}" /s "$("$run" winepath -w "$dll" 2>/dev/null)" </dev/null >/dev/null 2>&1
done
wineserver -k || true
