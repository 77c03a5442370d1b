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
