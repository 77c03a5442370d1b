# Whole runs of the Windows edition against files another program holds,
# and a run that delivers the client's own file while it runs (sourced by
# scripts/test-windows after runs_all, with the local operator running).
#
# The caller sets, besides what scripts/lib/whole-runs.sh needs:
#   exe         the cross-built corvanth-patch.exe
#   hold_exe    the cross-built hold-file.exe (tests/win32/hold_file.cc)

# The client's wait for a held file is 5 s: a hold of 3 s ends within it,
# one of 15 s outlasts it wherever the run first meets the file.
held_short_seconds=3
held_long_seconds=15

# held_run WHAT FILE SECONDS: runs the client in a new game while hold-file
# holds FILE (relative to the game) for SECONDS, begun before the client.
held_run() {
  local what=$1 file=$2 seconds=$3
  runs_new_game "held-${file//\//-}-$seconds"
  # Every held file exists before the run: a hold needs a file to open.
  printf '\0\0\0\0' > "$game/spatch.inf"
  printf 'changes of an earlier version\n' > "$game/changes.txt"
  printf 'readme of an earlier version\n' > "$game/readme.txt"
  cp "$game/sdata.vdt" "$runs_dir/held-before.vdt"
  local ready="$runs_dir/held.ready" hold_pid i
  rm -f "$ready"
  "${wine_bounded[@]}" wine "$hold_exe" "$(wine_path "$game/$file")" "$seconds" \
    "$(wine_path "$ready")" </dev/null >/dev/null 2>&1 &
  hold_pid=$!
  for i in $(seq 1 300); do
    [[ -f "$ready" ]] && break
    sleep 0.1
  done
  [[ -f "$ready" ]] || runs_fail "$scenario: hold-file did not begin its hold"
  local began=$SECONDS
  runs_client $'n\nn\n'
  held_run_seconds=$((SECONDS - began))
  wait "$hold_pid" || runs_fail "$scenario: hold-file could not open $file"
}

held_expect_in_use() {
  local file=$1
  runs_expect_status 1
  runs_expect_output "${file##*/} is in use by another program"
  local wrong
  for wrong in "damaged" "disk space" "free space" "internet connection" "Cannot write file" \
               "Patching complete"; do
    ! grep -qiF -- "$wrong" <<<"$output" || runs_fail "$scenario: said \"$wrong\":
$output"
  done
  [[ $(runs_version "$game/spatch.inf") -eq 0 ]] ||
    runs_fail "$scenario: the version moved to $(runs_version "$game/spatch.inf")"
  [[ "$(runs_contents "$game/sdata.vdt")" != "<no archive>" ]] ||
    runs_fail "$scenario: the archive no longer reads as one"
}

held_runs_all() {
  local file what
  for file in sdata.vdt changes.txt readme.txt spatch.inf; do
    case "$file" in
      sdata.vdt) what="the archive" ;;
      changes.txt) what="a plain patch file's target" ;;
      readme.txt) what="a file the package replaces" ;;
      spatch.inf) what="the version file" ;;
    esac
    runs_scenario "$what held for $held_short_seconds s: the run waits and completes"
    held_run "$what" "$file" "$held_short_seconds"
    runs_expect_status 0
    runs_expect_output "Patching complete"
    runs_expect_patched
    printf '    (the run took %d s)\n' "$held_run_seconds"

    runs_scenario "$what held for $held_long_seconds s: \"in use\", nothing damaged"
    held_run "$what" "$file" "$held_long_seconds"
    held_expect_in_use "$file"
    # Each is first met before the save: the archive is as it was.
    runs_expect_same_file "$runs_dir/held-before.vdt" "$game/sdata.vdt"
  done

  runs_scenario "self-update: a patch delivers corvanth-patch.exe while it runs"
  runs_new_game self-update
  cp "$exe" "$game/corvanth-patch.exe"
  local fresh="$runs_dir/new-client"
  rm -rf "$fresh" && mkdir -p "$fresh"
  # The same program with bytes after its image: a file of its own.
  cp "$exe" "$fresh/corvanth-patch.exe"
  printf 'a newer client\n' >> "$fresh/corvanth-patch.exe"
  rm -rf "$runs_dir/web.saved" && cp -a "$web" "$runs_dir/web.saved"
  local published
  published=$("${vdt[@]}" publish "$(vdt_path "$fresh/corvanth-patch.exe")" --number 4 \
    --web "$(vdt_path "$web")" --ftp "$(vdt_path "$ftp")" 2>&1 | tr -d '\r') ||
    runs_fail "$scenario: vdt publish refused the client: $published"
  grep -qF "corvanth-patch.exe replaces the patch client itself" <<<"$published" ||
    runs_fail "$scenario: vdt publish did not say the file replaces the client: $published"
  local saved_client=("${client[@]}")
  client=("${wine_bounded[@]}" env LANG=C LC_ALL=C wine "$(wine_path "$game/corvanth-patch.exe")")
  runs_client $'n\nn\n'
  runs_expect_status 0
  runs_expect_output "Patching complete"
  [[ $(runs_version "$game/spatch.inf") -eq 4 ]] ||
    runs_fail "$scenario: local version $(runs_version "$game/spatch.inf"), expected 4"
  cmp -s "$fresh/corvanth-patch.exe" "$game/corvanth-patch.exe" ||
    runs_fail "$scenario: corvanth-patch.exe is not the new client"
  cmp -s "$exe" "$game/corvanth-patch.exe.old" ||
    runs_fail "$scenario: the running client was not kept as corvanth-patch.exe.old"
  scenario="self-update: the next start runs the new client and removes the old one"
  printf '  %s\n' "$scenario"
  runs_client $'n\n'
  runs_expect_status 0
  runs_expect_output "Patching complete"
  [[ ! -e "$game/corvanth-patch.exe.old" ]] || runs_fail "$scenario: corvanth-patch.exe.old is left"
  cmp -s "$fresh/corvanth-patch.exe" "$game/corvanth-patch.exe" ||
    runs_fail "$scenario: corvanth-patch.exe changed again"
  client=("${saved_client[@]}")
  rm -rf "$web" && mv "$runs_dir/web.saved" "$web"
  rm -f "$ftp/corvanth-patch.exe"
}
