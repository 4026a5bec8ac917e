#!/bin/bash
# scripts/ensure-packages with the package manager played by stand-ins on
# PATH: another program holding the package lists' lock is waited for and
# said; dpkg's lock is left to apt-get to wait for, as it is told; any other
# failure stops at once with apt-get's words; a user other than root is told
# what to install as root.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/ensure-packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Nothing is installed; `apt-get update` fails first as $update_failures
# says, one line each time; every call is logged.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$work/bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_STATE/log"
[ "$1" = update ] || exit 0
failure=$(head -n 1 "$FAKE_STATE/update-failures")
sed -i 1d "$FAKE_STATE/update-failures"
[ -z "$failure" ] && exit 0
echo "$failure" >&2
exit 100
FAKE
chmod +x "$work/bin/"*

failed=0
# Runs the script as the user with the failures of `apt-get update` given
# one a line; its status, output and apt-get's calls are in $status,
# $output and $calls.
run() {
  local uid=$1 failures=$2 state
  state=$(mktemp -d -p "$work")
  printf '%s' "$failures" >"$state/update-failures"
  : >"$state/log"
  status=0
  output=$(FAKE_UID=$uid FAKE_STATE=$state PATH="$work/bin:$PATH" \
    "$script" build 2>&1) || status=$?
  calls=$(cat "$state/log")
}
expect() {
  if ! eval "$2"; then
    echo "FAIL: $1" >&2
    printf '  status %s\n  output:\n%s\n  calls:\n%s\n' "$status" \
      "$output" "$calls" | sed 's/^/  /' >&2
    failed=1
  fi
}
lock_line="E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4321 (apt-get)"

run 0 "$lock_line"$'\n'
expect "the lists' lock was not waited for" '[ "$status" = 0 ]'
expect "the wait was not said" \
  'grep -qxF "Waiting for the package lists: ${lock_line#E: }" <<<"$output"'
expect "update was not tried again" \
  '[ "$(grep -c "^apt-get update" <<<"$calls")" = 2 ]'
expect "apt-get install is not told to wait for dpkg's lock" \
  'grep -q "^apt-get install .*-o DPkg::Lock::Timeout=[1-9]" <<<"$calls"'

run 0 "E: The repository 'http://deb.example bookworm Release' does not have a Release file."$'\n'
expect "another failure of update did not stop the script" '[ "$status" != 0 ]'
expect "apt-get's words were not shown" 'grep -q "does not have a Release file" <<<"$output"'
expect "update was tried again after another failure" \
  '[ "$(grep -c "^apt-get update" <<<"$calls")" = 1 ]'
expect "something was installed after the failure" \
  '! grep -q "^apt-get install" <<<"$calls"'

run 1000 ""
expect "a user other than root was not stopped" '[ "$status" = 1 ]'
expect "the packages were not named with how to install them as root" \
  'grep -q "as root: apt-get install build-essential cmake" <<<"$output"'
expect "apt-get ran for a user other than root" '[ -z "$calls" ]'

[ "$failed" = 0 ] && echo "PASS: ensure-packages waits for the package manager"
exit "$failed"
