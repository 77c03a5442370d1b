# Whole patch runs of a client binary against the local operator on
# loopback, for the Windows stage (sourced by scripts/test-windows; the GUI
# run can use the same operator and game).
#
# The caller sets:
#   client      the command that runs the client, as an array
#               (e.g. (wine build-windows/src/frontend/corvanth-patch.exe))
#   vdt         the command that runs vdt, as an array
#   vdt_path    a function that turns a path into one vdt understands
#   runs_dir    an empty directory to work in
#   web_port ftp_port   the hosts the client was built with (127.0.0.1)
# and calls runs_prepare, runs_start_operator, the scenarios (runs_all), and
# runs_stop_operator (also from its EXIT trap).

runs_failures=0
operator_pid=""

runs_fail() {
  echo "  FAILED: $*" >&2
  runs_failures=$((runs_failures + 1))
}

# fill N TEXT: N bytes of TEXT repeated line by line.
runs_fill() { local n=$1; shift; { yes "$*" 2>/dev/null || true; } | head -c "$n"; }

# The 4-byte little-endian number of a version file, 0 when there is none.
runs_version() { if [[ -f "$1" ]]; then od -An -tu4 "$1" | tr -d ' \n'; else echo 0; fi; }

# The operator's patches and a game as it shipped:
#   1 update1.vpt  replaces big.dat and adds new.dat
#   2 winter.cgz   a package: music/winter/theme.ogg and readme.txt
#   3 changes.txt  a plain file
runs_prepare() {
  local work="$runs_dir/work"
  web="$runs_dir/operator/web" ftp="$runs_dir/operator/ftp" shipped="$runs_dir/shipped"
  mkdir -p "$work/v1/item" "$work/p1/item" "$work/pkg/music/winter" "$web" "$ftp" "$shipped"
  # Random bytes do not compress: the replaced entry leaves a large hole.
  head -c 120000 /dev/urandom > "$work/v1/item/big.dat"
  runs_fill 3000 "small resource" > "$work/v1/item/small.dat"
  # Larger than the hole, so the new bytes go to the end.
  head -c 130000 /dev/urandom > "$work/p1/item/big.dat"
  runs_fill 2000 "new resource" > "$work/p1/item/new.dat"
  runs_fill 4000 "winter theme" > "$work/pkg/music/winter/theme.ogg"
  echo "Screenshots are saved here." > "$work/pkg/readme.txt"
  printf 'Winter update\n' > "$work/changes.txt"

  "${vdt[@]}" create "$(vdt_path "$shipped/sdata.vdt")" "$(vdt_path "$work/v1")" >/dev/null
  # Unused bytes after the table, as an archive patched many times has: the
  # saved archive stays over a fifth unused and the repack question comes.
  head -c 400000 /dev/zero >> "$shipped/sdata.vdt"
  "${vdt[@]}" create "$(vdt_path "$work/update1.vpt")" "$(vdt_path "$work/p1")" >/dev/null
  "${vdt[@]}" pack "$(vdt_path "$work/pkg")" -o "$(vdt_path "$work/winter.cgz")" >/dev/null
  local n=1
  for f in update1.vpt winter.cgz changes.txt; do
    "${vdt[@]}" publish "$(vdt_path "$work/$f")" --number $n \
      --web "$(vdt_path "$web")" --ftp "$(vdt_path "$ftp")" >/dev/null
    n=$((n + 1))
  done
  printf 'Patch notice\n' > "$web/notice_patch.txt"
  printf 'Closed notice\n' > "$web/notice_close.txt"
  echo allow > "$web/patch_allow.txt"
  # What a patched archive holds, for comparison.
  expected_list="$runs_dir/expected.list"
  mkdir -p "$work/v2/item"
  cp "$work/p1/item/big.dat" "$work/p1/item/new.dat" "$work/v1/item/small.dat" "$work/v2/item/"
  "${vdt[@]}" create "$(vdt_path "$work/v2.vdt")" "$(vdt_path "$work/v2")" >/dev/null
  runs_contents "$work/v2.vdt" > "$expected_list"
}

# The names and contents of an archive, one line per entry (not the layout).
runs_contents() {
  local out="$runs_dir/extract.$$"
  rm -rf "$out" && mkdir -p "$out"
  "${vdt[@]}" extract "$(vdt_path "$1")" -C "$(vdt_path "$out")" >/dev/null 2>&1 || {
    echo "<no archive>"
    return
  }
  (cd "$out" && find . -type f -print0 | sort -z | xargs -0 md5sum)
  rm -rf "$out"
}

runs_start_operator() {
  local log="$runs_dir/operator.log"
  "$root/scripts/operator" "$web" "$ftp" --web-port "$web_port" --ftp-port "$ftp_port" \
    --quiet >"$log" 2>&1 &
  operator_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$log" && return 0
    kill -0 "$operator_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the local operator did not start:" >&2
  cat "$log" >&2
  return 1
}

runs_stop_operator() {
  if [[ -n "$operator_pid" ]]; then
    kill "$operator_pid" 2>/dev/null || true
    wait "$operator_pid" 2>/dev/null || true
    operator_pid=""
  fi
}

# A game directory as it shipped: runs_new_game NAME -> its path in $game.
runs_new_game() {
  game="$runs_dir/games/$1"
  rm -rf "$game" && mkdir -p "$game"
  cp "$shipped/sdata.vdt" "$game/"
}

# runs_client INPUT ARGS... : runs the client in $game with INPUT on its
# standard input; sets status and output (carriage returns stripped).
runs_client() {
  local input=$1; shift
  printf '%s' "$input" > "$runs_dir/input"
  status=0
  (cd "$game" && "${client[@]}" --console "$@" <"$runs_dir/input" >"$runs_dir/output" 2>&1) ||
    status=$?
  output=$(tr -d '\r' < "$runs_dir/output")
}

runs_expect_status() {
  [[ $status -eq $1 ]] || runs_fail "$scenario: exit status $status, expected $1; output:
$output"
}
runs_expect_output() {
  grep -qF -- "$1" <<<"$output" || runs_fail "$scenario: \"$1\" not printed; output:
$output"
}
runs_expect_same_file() {
  cmp -s "$1" "$2" || runs_fail "$scenario: $2 changed"
}
runs_expect_patched() {
  local have
  have=$(runs_contents "$game/sdata.vdt")
  [[ "$have" == "$(cat "$expected_list")" ]] || runs_fail "$scenario: the archive holds
$have
expected
$(cat "$expected_list")"
  [[ $(runs_version "$game/spatch.inf") -eq 3 ]] ||
    runs_fail "$scenario: local version $(runs_version "$game/spatch.inf"), expected 3"
  for f in music/winter/theme.ogg readme.txt changes.txt; do
    [[ -f "$game/$f" ]] || runs_fail "$scenario: $f is missing"
  done
  local leftovers
  leftovers=$(cd "$game" && ls | grep -Ev '^(sdata\.vdt|spatch\.inf|spatch\.inf\.checked|patch_allow\.txt|notice_patch\.txt|patch2\.txt|patch_manifest\.txt|corvanth-patch\.log|music|readme\.txt|changes\.txt)$' || true)
  [[ -z "$leftovers" ]] || runs_fail "$scenario: files left behind: $leftovers"
}

runs_scenario() {
  scenario=$1
  printf '  %s\n' "$scenario"
}

runs_all() {
  local size_without_repack

  runs_scenario "gate closed: the closed notice, the archive untouched"
  runs_new_game closed
  echo deny > "$web/patch_allow.txt"
  runs_client ""
  echo allow > "$web/patch_allow.txt"
  runs_expect_status 1
  runs_expect_output "Closed notice"
  runs_expect_same_file "$shipped/sdata.vdt" "$game/sdata.vdt"
  [[ ! -f "$game/spatch.inf" ]] || runs_fail "$scenario: a version was recorded"

  runs_scenario "full run: an archive patch, a package and a plain file; no repack"
  runs_new_game full
  runs_client $'n\nn\n'
  runs_expect_status 0
  runs_expect_output "Patch notice"
  runs_expect_output "Patching complete"
  runs_expect_output "Over 20% of the data file is unused space"
  runs_expect_patched
  size_without_repack=$(stat -c %s "$game/sdata.vdt")

  runs_scenario "nothing newer: a second run changes nothing"
  cp "$game/sdata.vdt" "$runs_dir/before.vdt"
  runs_client $'n\n'
  runs_expect_status 0
  runs_expect_same_file "$runs_dir/before.vdt" "$game/sdata.vdt"
  [[ $(runs_version "$game/spatch.inf") -eq 3 ]] || runs_fail "$scenario: the version moved"

  runs_scenario "/repak: only the repack, smaller archive, same contents"
  runs_client "" /repak
  runs_expect_status 0
  runs_expect_patched
  (($(stat -c %s "$game/sdata.vdt") < size_without_repack)) ||
    runs_fail "$scenario: the archive did not shrink"

  runs_scenario "repack question answered yes"
  runs_new_game repack
  runs_client $'y\nn\n'
  runs_expect_status 0
  runs_expect_patched
  (($(stat -c %s "$game/sdata.vdt") < size_without_repack)) ||
    runs_fail "$scenario: the archive did not shrink"

  runs_scenario "second instance: ends at once, silently, while the first runs"
  runs_new_game second
  local fifo="$runs_dir/first.in" first_out="$runs_dir/first.out" first_pid
  rm -f "$fifo" && mkfifo "$fifo"
  (cd "$game" && exec "${client[@]}" --console <"$fifo" >"$first_out" 2>&1) &
  first_pid=$!
  exec 3>"$fifo"  # the first client waits at its first question
  for _ in $(seq 1 300); do
    grep -q "Over 20%" "$first_out" 2>/dev/null && break
    sleep 0.1
  done
  runs_client ""
  runs_expect_status 0
  [[ -z "$output" ]] || runs_fail "$scenario: the second instance printed: $output"
  printf 'n\nn\n' >&3
  exec 3>&-
  local first_status=0
  wait "$first_pid" || first_status=$?
  [[ $first_status -eq 0 ]] || runs_fail "$scenario: the first instance ended with $first_status"
  runs_expect_patched
  rm -f "$fifo"

  runs_scenario "local copy: a complete patch archive in the game directory is used"
  runs_new_game local
  cp "$ftp/update1.vpt" "$game/"
  # The server's copy becomes garbage of the same size: a fetch would fail.
  cp "$ftp/update1.vpt" "$runs_dir/update1.keep"
  head -c "$(stat -c %s "$runs_dir/update1.keep")" /dev/zero > "$ftp/update1.vpt"
  runs_client $'n\nn\n'
  mv "$runs_dir/update1.keep" "$ftp/update1.vpt"
  runs_expect_status 0
  rm -f "$game/update1.vpt"  # the local copy stays where the player put it
  runs_expect_patched

  # The operator publishes the archive of the current version as the repair
  # data: the archive index and the entry store.
  "${vdt[@]}" publish --full-archive "$(vdt_path "$runs_dir/work/v2.vdt")" \
    --web "$(vdt_path "$web")" >/dev/null

  runs_scenario "/repair: a deleted archive rebuilt from the entry store"
  runs_new_game repair
  runs_client $'n\nn\n'
  runs_expect_patched
  rm "$game/sdata.vdt"
  runs_client "" /repair
  runs_expect_status 0
  runs_expect_output "Repair complete"
  runs_expect_patched

  runs_scenario "repair offer: a patch run finds the table gone, repairs on yes, then patches"
  runs_new_game offer
  head -c 100000 "$shipped/sdata.vdt" > "$game/sdata.vdt"  # the table is cut off
  runs_client $'y\nn\nn\n'
  runs_expect_status 0
  runs_expect_output "is damaged. Repair it now?"
  runs_expect_patched
}
