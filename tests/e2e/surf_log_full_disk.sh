#!/bin/bash
# The surf log's end record on a small file system that is full, and on one
# made read-only during the run: the program still ends at once with
# status 0, the log keeps whole records only (nothing of the lost record,
# so the next run's "SURFING:" line stands on a line of its own), and the
# loss is said on standard error and, at the parent's next RC, on the
# settings dialog. Skipped (77) where no file system can be mounted.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"

# Inside the X server the run takes a mount namespace of its own, so that
# its small file systems go with it.
if [ "${1:-}" = "--inside" ] && [ -z "${PIPKIN_E2E_OWN_MOUNTS:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: no mount namespace to mount a small file system in"
    exit 77
  fi
  PIPKIN_E2E_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi
e2e_setup "$@"

# Installed, not portable: the family's files go to a directory of the
# user's, which is the small file system.
rm "$work/app/pipkin.portable"
family=$XDG_DATA_HOME/pipkin
log=$family/log.txt
note=$XDG_CONFIG_HOME/Moravik/surf-log-lost.txt
mkdir -p "$family"

new_file_system() {
  umount "$family" 2>/dev/null || true
  mount -t tmpfs -o size=1m,mode=0700 tmpfs "$family" ||
    { echo "SKIP: no tmpfs can be mounted here"; exit 77; }
  rm -f "$note"
}

# A run up to its start record, the log then saved aside as it stands.
start_run() {
  e2e_start
  window=$(e2e_browser_window)
  wait_until 10 grep -q '^SURFING: ' "$log" || fail "no start record"
}

# The end record lost as `reason` says; the log as it was, the loss told.
expect_end_lost() {
  local reason=$1
  cp "$log" "$work/log.before"
  kill -TERM "$pid"
  expect_clean_end "the termination signal"
  cmp -s "$log" "$work/log.before" ||
    fail "the log changed although its end record could not be written: $(tail -c 120 "$log" | cat -A)"
  grep -q "^pipkin: The end-of-run record of .* could not be written to $log: $reason\$" "$work/pipkin.log" ||
    fail "the lost end record was not said on standard error"
  grep -q "could not be written to $log: $reason" "$note" ||
    fail "the lost end record was not kept for the parent's next RC"
}

# With room again, the next run's start record follows the last whole
# record, on a line of its own.
expect_next_start_whole() {
  start_run
  local before
  before=$(stat -c %s "$work/log.before")
  [ "$(tail -c +$((before + 1)) "$log" | head -c 9)" = "SURFING: " ] ||
    fail "the next start record does not follow the last whole record"
}

# Full: the log's last page has 20 bytes left, fewer than the end record
# needs, and no page is free. A write stops at the page's edge.
new_file_system
start_run
size=$(stat -c %s "$log")
pad=$(((4096 - size % 4096 - 20 + 4096) % 4096))
[ "$pad" -ge 2 ] || pad=$((pad + 4096))
{ printf '%*s' $((pad - 2)) '' | tr ' ' '='; printf '\r\n'; } >>"$log"
dd if=/dev/zero of="$family/filler" bs=4096 2>/dev/null || true
[ "$(df --output=avail -B1 "$family" | tail -n 1 | tr -d ' ')" -eq 0 ] ||
  fail "the small file system did not fill up"
expect_end_lost "No space left on device"
rm "$family/filler"
expect_next_start_whole

# The parent hears of it at RC; once told, the note is done with.
choose_password_and_open_settings "$window" 'Moth 5' >/dev/null
wait_until 10 test ! -e "$note" || fail "the loss was not taken to the settings dialog"
end_run

# Read-only: the whole end record is lost, told the same way.
new_file_system
start_run
mount -o remount,ro "$family"
expect_end_lost "Read-only file system"
mount -o remount,rw "$family"
expect_next_start_whole
end_run
tail -n 1 "$log" | grep -q "^-\{44\}"$'\r'"\$" || fail "the last run's end record is not whole"
umount "$family"
echo "PASS: a full and a read-only file system left the surf log whole records only, and the loss was told"
