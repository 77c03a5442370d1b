# Sourced by the Windows stage's scripts: every start of wine is bounded in
# time, so that a program wine lost or deadlocked fails its check instead of
# holding CI until its own limit. CORVANTH_WINE_SECONDS (300 by default) is
# far above the longest start of any check (about 15 s).
#
# timeout runs the program named wine, not this function.
wine_bounded=(timeout -k 10 "${CORVANTH_WINE_SECONDS:-300}")
wine() { "${wine_bounded[@]}" wine "$@"; }
wineboot() { "${wine_bounded[@]}" wineboot "$@"; }
# wineserver -w waits for every wine process to end; -p and -k return at once.
wineserver() { "${wine_bounded[@]}" wineserver "$@"; }

# Ends the wine session of $WINEPREFIX: its server, then whatever of its
# processes outlived the server (wine's service processes sometimes do, and
# would sleep for ever). They are found by the prefix in their environment,
# so only this stage's own processes are ended.
end_wine_session() {
  wineserver -k 2>/dev/null || true
  local pid
  for pid in $(pgrep -u "$(id -u)" -f '\.exe' 2>/dev/null || true); do
    # A process may end before its environment is read.
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
}
