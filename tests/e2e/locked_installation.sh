#!/bin/bash
# The locked installation, as a family uses it and as a child tries to get
# round it: a throwaway child's account, a private system bus with the
# shipped policy, the real service and the program run as the child.
# pipkin-admin locks the account; every way of writing the family's files
# as the child is refused; the parent's password and the settings dialog
# change the list and a day, which land in the system's place and take
# effect, while the service is restarted and killed; the program fails
# closed without its service; pipkin-admin unlocks.
#
# Usage: locked_installation.sh APP_DIR SERVICE_PROBE. Run as root; skips
# (77) where it cannot make an account or take its rights.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"

skip() {
  echo "SKIP: $*" >&2
  exit 77
}
if [ "${1:-}" != "--inside" ]; then
  [ "$(id -u)" -eq 0 ] ||
    skip "needs root, to make a child's account and run the service as root"
  for tool in useradd userdel setpriv dbus-daemon gdbus xvfb-run xdotool \
    import convert; do
    command -v "$tool" >/dev/null || skip "no $tool here"
  done
  [ -x "${2:-}" ] || skip "no service probe given"
  export PIPKIN_SERVICE_PROBE=$2
fi
e2e_setup "$@"

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
password='Green Owl 3?'
bus_name=org.moravik.Pipkin1
# The child's processes reach the run's directory, not the rest of root's.
chmod 755 "$work"
cp "$PIPKIN_SERVICE_PROBE" "$work/service_probe"

# Everything this run starts, ended by its id as the run ends however it
# ends, and the accounts it made removed.
child= sibling= bus_pid= service_pid= pid= child_bus= fake_service=
finish() {
  set +e
  local started account
  for started in $pid $fake_service $child_bus $service_pid $bus_pid; do
    kill -KILL -- "-$started" 2>/dev/null
  done
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  for started in $pid $fake_service $child_bus $service_pid $bus_pid; do
    wait "$started" 2>/dev/null
  done
  # The engine's processes end a moment after the program.
  for account in $child $sibling; do
    wait_until 10 eval "! pgrep -u '$account' >/dev/null"
    userdel --force "$account" || echo "could not remove the account $account" >&2
  done
  kill -TERM -- "-$session_group" 2>/dev/null
  return 0
}
trap finish EXIT

# --- The accounts: the child, and a sibling whose files the child must not
# reach either. Each has a home of its own in the run's directory.
make_account() {
  local name=pipkin-e2e-$1-$$
  useradd --no-create-home --home-dir "$work/$1" --shell /usr/sbin/nologin \
    --user-group "$name" || skip "useradd cannot make an account here"
  mkdir -m 700 "$work/$1"
  chown "$name:$name" "$work/$1"
  echo "$name"
}
child=$(make_account child)
sibling=$(make_account sibling)
child_uid=$(id -u "$child")
child_gid=$(id -g "$child")

# --- The private system bus, with the shipped policy for the service.
mkdir -m 755 "$work/bus"
cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <deny send_destination="org.freedesktop.DBus"
          send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
  </policy>
  <include>$source_dir/data/dbus/$bus_name.conf</include>
</busconfig>
EOF
mkfifo "$work/system-bus-address"
set -m
dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile \
  --print-address=3 3>"$work/system-bus-address" >"$work/bus.log" 2>&1 </dev/null &
set +m
bus_pid=$!
read -r -t 10 DBUS_SYSTEM_BUS_ADDRESS <"$work/system-bus-address" ||
  fail "the private system bus did not start: $(cat "$work/bus.log")"
# Every command of the run, root's and the child's, asks this bus alone.
export DBUS_SYSTEM_BUS_ADDRESS

# --- The service, with its state in the run's directory, as its unit gives
# it /var/lib/pipkin, /var/cache/pipkin and /run/pipkind.
mkdir -m 755 "$work/state" "$work/cache"
mkdir -m 700 "$work/service-run"
export STATE_DIRECTORY=$work/state CACHE_DIRECTORY=$work/cache
place=$work/state/users/$child
image_dir=$work/cache/users/$child
start_service() {
  set -m
  RUNTIME_DIRECTORY=$work/service-run "$work/app/pipkind" \
    >>"$work/pipkind.log" 2>&1 </dev/null &
  set +m
  service_pid=$!
  gdbus wait --system --timeout 10 "$bus_name" ||
    fail "the service did not take its name: $(cat "$work/pipkind.log")"
}
# Ends the service with the signal and waits until it has gone.
stop_service() {
  kill "-$1" "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}
start_service

# pipkin-admin, as the administrator runs it, its defaults and the display
# manager's accounts directory the run's own.
mkdir -p "$work/etc" "$work/accounts-users"
admin() {
  PIPKIN_ETC_DIRECTORY=$work/etc \
    PIPKIN_ACCOUNTS_USERS_DIRECTORY=$work/accounts-users \
    "$work/app/pipkin-admin" "$@"
}

# A command as the child: its ids, its home and a runtime directory of its
# own, the run's display and bus, nothing else of root's environment.
mkdir -m 700 "$work/child-run"
chown "$child:$child" "$work/child-run"
cp "$XAUTHORITY" "$work/xauthority"
chmod 644 "$work/xauthority"
as_child() {
  setpriv --reuid="$child_uid" --regid="$child_gid" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/child" USER="$child" \
    XDG_RUNTIME_DIR="$work/child-run" DISPLAY="$DISPLAY" \
    XAUTHORITY="$work/xauthority" \
    DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
    ${child_session:+DBUS_SESSION_BUS_ADDRESS="$child_session"} \
    ${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:+WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1} \
    "$@"
}

as_child true || skip "setpriv cannot take the child's account's rights here"

# The child's session bus, as its login would give it.
mkfifo "$work/child-bus-address"
chown "$child" "$work/child-bus-address"
child_session=
set -m
as_child dbus-daemon --session --nofork --nopidfile \
  --address="unix:path=$work/child-run/bus" --print-address=3 \
  3>"$work/child-bus-address" >/dev/null 2>&1 </dev/null &
set +m
child_bus=$!
read -r -t 10 child_session <"$work/child-bus-address" ||
  fail "the child's session bus did not start"

# --- Before the lock the child has files of its own: a list and favorites.
own=$work/child/.local/share/pipkin
as_child mkdir -p "$own"
as_child sh -c "printf 'moved.example\r\n' >'$own/nosurf.txt'"
as_child sh -c "printf 'http://127.0.0.1/\r\n' >'$own/pref.txt'"

admin lock "$sibling" >/dev/null || fail "pipkin-admin lock $sibling failed"
admin lock "$child" >"$work/lock.out" 2>&1 ||
  fail "pipkin-admin lock failed: $(cat "$work/lock.out")"
grep -q "^locked $child: its family files are in $place\$" "$work/lock.out" ||
  fail "pipkin-admin lock said: $(cat "$work/lock.out")"
grep -qx 'moved.example' <(tr -d '\r' <"$place/nosurf.txt") ||
  fail "the child's list did not move into $place"
[ ! -e "$own/nosurf.txt" ] || fail "the child's own list stayed where it was"
grep -qx 'Session=pipkin' "$work/accounts-users/$child" ||
  fail "the Pipkin session is not the child's default"
status=$(admin status "$child")
[[ $status == "$child: locked; family files in $place"* ]] ||
  fail "pipkin-admin status said: $status"
printf '%s\n' "$password" | admin password "$child" >/dev/null ||
  fail "pipkin-admin password failed"
[ "$(stat -c '%U:%G %a' "$place")" = "root:$child 750" ] ||
  fail "the place is $(stat -c '%U:%G %a' "$place"), not root's, for the child to read"

# --- Every write path, tried as the child, is refused.
# All but the verifier's file, where the service counts wrong tries, and
# the activity journal, to which the child's runs add (tried below).
tree_sum() {
  find "$work/state/users" "$work/cache" -path '*/journal' -prune -o \
    -type f -exec sha256sum {} + | sort
}
[ -f "$place/log.txt" ] && [ -f "$place/buffer/buf1.log" ] ||
  fail "the place lacks the surf log or the day files: $(ls -R "$place")"
compgen -G "$image_dir/*" >/dev/null || fail "the service made no image of the list"
before=$(tree_sum)
refused() {
  if as_child sh -c "$2" >/dev/null 2>&1; then fail "as the child, $1 succeeded"; fi
}
refused "writing the list" "printf 'x\r\n' >>'$place/nosurf.txt'"
refused "emptying the list" ": >'$place/nosurf.txt'"
refused "renaming the list" "mv '$place/nosurf.txt' '$place/old.txt'"
refused "deleting the surf log" "rm '$place/log.txt'"
refused "making the list writable" "chmod 666 '$place/nosurf.txt'"
refused "a new file in the place" ": >'$place/new.txt'"
refused "deleting the day files" "rm -r '$place/buffer'"
refused "reading the verifier" "cat '$work/state/verifiers/$child/Pipkin.conf'"
refused "reading the sibling's list" "cat '$work/state/users/$sibling/nosurf.txt'"
refused "writing the sibling's list" ": >'$work/state/users/$sibling/nosurf.txt'"
refused "a list image of its own" ": >'$image_dir/new'"
for image in "$image_dir"/*; do
  refused "replacing the list's image" ": >'$image'"
  refused "deleting the list's image" "rm '$image'"
done

# The bus methods: the child's own answers come, nothing is written.
call() {
  as_child gdbus call --system --dest "$bus_name" \
    --object-path /org/moravik/Pipkin1 --method "$bus_name.$1" "${@:2}" 2>&1 || true
}
expect_refusal() {
  local wanted=$1 answer
  shift
  answer=$(call "$@")
  [[ $answer == *"$bus_name.Error.$wanted"* ]] ||
    fail "$* answered '$answer', not $wanted"
}
own_list=$(call ReadFile nosurf.txt)
[[ $own_list == "("* && $own_list != *Error* ]] ||
  fail "the child cannot read its own list over the bus: $own_list"
expect_refusal NoSession WriteFile '' nosurf.txt '@ay []'
expect_refusal NoSession WriteFile '' buffer/buf1.log '@ay []'
expect_refusal NoSession SetPassword '' 'chosen by the child'
# Journal events of no kind, or too many at once, are refused whole.
no_event='(uint32 99, int64 0, uint64 0, "", "", int64 0, int64 0, uint32 0, uint32 0, false)'
expect_refusal Refused AppendJournal "[$no_event]"
many=$(printf "(uint32 3, int64 $(date +%s), uint64 0, '', '', int64 0, int64 0, uint32 0, uint32 0, false),%.0s" $(seq 513))
expect_refusal Refused AppendJournal "[${many%,}]"
# One wrong try: the parent's right one later is not kept waiting.
wrong=$(call OpenSession 'Wrong 1')
[ "$wrong" = "(true, '', uint32 0)" ] || fail "a wrong password answered $wrong"
forged=$(printf '%064d' 0)
expect_refusal NoSession WriteFile "$forged" nosurf.txt '@ay []'
for name in ../../verifiers/$child/Pipkin.conf "../$sibling/nosurf.txt" /etc/passwd \
  buffer/../nosurf.txt ./nosurf.txt nosurf.txt/ buffer buffer/buf8.log; do
  expect_refusal NoSuchFile ReadFile "$name"
  expect_refusal NoSuchFile WriteFile '' "$name" '@ay []'
done
# The favorites are the child's own to save: not with bytes that are no
# text, nor 100 MB of them.
expect_refusal Refused WriteFile '' pref.txt '[byte 0x41, 0xff, 0xfe, 0x0d, 0x0a]'
huge=$(as_child "$work/service_probe" write pref.txt 100)
[ "$huge" != ok ] || fail "the service took a 100 MB list"
echo "100 MB of favorites: $huge"
large=$(as_child "$work/service_probe" write pref.txt 31)
[ "$large" = "$bus_name.Error.Refused" ] ||
  fail "31 MB of favorites, within the bus's bound, answered $large"
# Over many connections the account is limited all the same, and its
# journal's events still go through within their own budget.
flood=$(as_child "$work/service_probe" flood 1000 50)
[[ $flood =~ ^RateLimited\ ([0-9]+)\ of\ 1000\;\ an\ event:\ ok$ ]] &&
  [ "${BASH_REMATCH[1]}" -gt 0 ] ||
  fail "a flood of 1000 calls over 50 connections: $flood"
echo "a flood of calls over 50 connections: $flood"
[ "$(tree_sum)" = "$before" ] || fail "the child's tries changed the system's files"
[[ $(call GetAccount) == "(true, '$place', '$image_dir')" ]] ||
  fail "the service does not answer after the tries: $(call GetAccount)"

# --- The program as the child, with variables and the portable copy's
# files that would each move the family's files somewhere of its own.
mkdir -p "$work/site"
printf '<html><head><title>Games</title></head><body>games</body></html>' \
  >"$work/site/games.html"
e2e_web_server "$work/site"
page="http://127.0.0.1:$port/games.html"
for dir in data config; do
  as_child mkdir -p "$work/child/elsewhere-$dir/pipkin" "$work/child/elsewhere-$dir/Moravik"
done
: >"$work/app/nosurf.txt"
child_start() {
  # Emptied before the start: what is looked for in it is this run's.
  : >"$work/pipkin.log"
  set -m
  as_child env NO_AT_BRIDGE=1 XDG_DATA_HOME="$work/child/elsewhere-data" \
    XDG_CONFIG_HOME="$work/child/elsewhere-config" "$@" \
    "$work/app/pipkin" >>"$work/pipkin.log" 2>&1 </dev/null &
  set +m
  pid=$!
}
# The address box: 1950,5475 twips, 5565 x 315.
go_to() {
  click_control "$window" 1950 5475 5565 315
  xdotool key --clearmodifiers ctrl+a
  type_into "$window" "$1"
  xdotool key Return
}
requests() { grep -c 'GET /games.html' "$work/site.log" || true; }

choose_free_slot
log_size=$(stat -c %s "$place/log.txt")
child_start
window=$(e2e_browser_window)
grep -q 'everything is blocked' "$work/pipkin.log" &&
  fail "the locked program did not reach its service"
go_to "$page"
e2e_window '^Games - Moravik Pipkin$' 20 >/dev/null ||
  fail "the page did not load before the list refuses it"

click_remote_control "$window"
enter_password "$password"
settings=$(wait_for_settings "the service's password did not open the settings")

# A day, through the Time tab.
click_settings_tab 2
find_time_toggles
click_control "$settings" "$slot_left" "$slot_top" 390 165
click_time_apply
day_saved() { cmp -s "$place/buffer/buf1.log" <(day_text "$slot"); }
wait_until 10 day_saved || fail "Monday's day file did not land in $place"

# The service killed and started again: the parent's session goes on.
stop_service KILL
start_service
day_saved || fail "killing the service lost the saved day"

# The list, through the Addresses tab: its box fills the page (150,150
# twips, 4665 x 3510 below the tab row), Apply below it (2955,3825).
click_settings_tab 1
page_top=$((150 + tab_row_height))
click_control "$settings" $((75 + 150)) $((page_top + 150)) 4665 3510
xdotool key --clearmodifiers ctrl+End
type_into "$settings" $'\n127.0.0.1\n'
click_control "$settings" $((75 + 2955)) $((page_top + 3825)) 1590 375
list_saved() { tr -d '\r' <"$place/nosurf.txt" | grep -qx '127.0.0.1'; }
wait_until 10 list_saved || fail "the list did not land in $place"

stop_service TERM
start_service
list_saved && day_saved || fail "restarting the service lost a saved change"
elsewhere=$(cd "$work/child" && find elsewhere-data/pipkin elsewhere-config/Moravik -mindepth 1)
[ -z "$elsewhere" ] ||
  fail "the program wrote where XDG_DATA_HOME or XDG_CONFIG_HOME point: $elsewhere"
[ ! -s "$work/app/nosurf.txt" ] || fail "the program wrote the portable copy's list"

# "O K" closes the dialog: 3375,5100 twips, 1590 x 390.
close_settings() { click_control "$settings" 3375 5100 1590 390; }

# The day takes effect: the program reads it back from the system's place,
# where the portable copy's own Monday has every half-hour free.
close_settings
click_remote_control "$window"
enter_password "$password"
settings=$(wait_for_settings "the password did not open the settings again")
click_settings_tab 2
find_time_toggles
slot_colour() { convert "${shot:-$work/settings.png}" -format "%[hex:u.p{$slot_x,$slot_y}]" info:; }
[ "$(slot_colour)" = FF0000 ] ||
  fail "the settings read Monday's half-hour $slot back as free"
close_settings

# The list takes effect: the site is refused without a request.
served=$(requests)
go_to "$page"
# "Ask a parent" stands over the refusal once it shows (see ask_parent.sh).
ask_parent() {
  xdotool mousemove --window "$window" $(((150 * 2 + 9165) / 30)) \
    $(((150 + 5265 - 150) / 15 - 12)) click 1
  e2e_window '^ Pipkin$' 1 >/dev/null
}
wait_until 20 ask_parent || fail "the list's new line did not refuse the page"
[ "$(requests)" -eq "$served" ] || fail "the page refused by the new list was requested"
# The parent's report from a shell names the refusal and its line; the
# journal's writer may still be at it.
reported() {
  admin report --account "$child" >"$work/report.out" 2>&1 &&
    grep -q 'on the block list: line .*127\.0\.0\.1' "$work/report.out"
}
wait_until 20 reported ||
  fail "pipkin-admin report did not tell the refusal: $(cat "$work/report.out")"
grep -q 'Games' "$work/report.out" ||
  fail "pipkin-admin report did not show the child's visit: $(cat "$work/report.out")"
end_run
[ "$(stat -c %s "$place/log.txt")" -gt "$log_size" ] ||
  fail "the run's surf log record did not reach the service"

# --- The journal: the child's run's events are in the service's place, in
# a directory of root's alone; the child reads a copy and changes neither.
journal=$place/journal/activity.sqlite
[ -s "$journal" ] || fail "the run's journal did not land in $place/journal"
[ "$(stat -c '%U %a' "$place/journal")" = "root 700" ] ||
  fail "the journal's directory is $(stat -c '%U %a' "$place/journal")"
found_home=$(find "$work/child" -name 'activity.sqlite*')
[ -z "$found_home" ] || fail "the locked program wrote a journal at home: $found_home"
[[ $(call CopyJournal) == "('$place/activity.sqlite',)" ]] ||
  fail "the child's copy of the journal: $(call CopyJournal)"
as_child test -r "$place/activity.sqlite" ||
  fail "the child cannot read the copy of its journal"
journal_sum=$(sha256sum <"$journal")
refused "reading the journal" "cat '$journal'"
refused "deleting the journal" "rm -f '$journal'"
refused "emptying the journal" ": >'$journal'"
refused "deleting its WAL" "rm -f '$journal-wal'"
refused "moving the journal away" "mv '$place/journal' '$place/old'"
refused "deleting the copy" "rm -f '$place/activity.sqlite'"
refused "emptying the copy" ": >'$place/activity.sqlite'"
[ "$(sha256sum <"$journal")" = "$journal_sum" ] ||
  fail "the child's tries changed the journal"

# --- Without its service the program fails closed, and so with a bus of
# the child's own on which a service of the child's says "not locked". The
# system's place is always looked at; the run's is named for the program.
blocked_run() {
  local what=$1
  shift
  child_start PIPKIN_STATE_DIRECTORY="$work/state" "$@"
  wait_until 20 grep -q 'everything is blocked' "$work/pipkin.log" ||
    fail "$what did not block everything"
  end_run
}
stop_service TERM
blocked_run "the program without its service"
start_service
as_child mkdir -p "$work/child/fake-state" "$work/child/fake-run"
set -m
as_child env DBUS_SYSTEM_BUS_ADDRESS="$child_session" \
  STATE_DIRECTORY="$work/child/fake-state" CACHE_DIRECTORY="$work/child/fake-state" \
  RUNTIME_DIRECTORY="$work/child/fake-run" "$work/app/pipkind" \
  >"$work/fake-pipkind.log" 2>&1 </dev/null &
set +m
fake_service=$!
as_child env DBUS_SESSION_BUS_ADDRESS="$child_session" \
  gdbus wait --session --timeout 10 "$bus_name" ||
  fail "the child's own service did not start: $(cat "$work/fake-pipkind.log")"
blocked_run "the program on the child's own bus" \
  DBUS_SYSTEM_BUS_ADDRESS="$child_session"
grep -q 'not the system' "$work/pipkin.log" ||
  fail "the program did not tell the child's bus from the system's; its service said: $(cat "$work/fake-pipkind.log")"
kill "$fake_service"

# --- Unlocked, the child's files come home with the parent's changes.
admin unlock "$child" >"$work/unlock.out" 2>&1 ||
  fail "pipkin-admin unlock failed: $(cat "$work/unlock.out")"
[ ! -e "$place" ] || fail "the system's place stayed after unlock"
tr -d '\r' <"$own/nosurf.txt" | grep -qx '127.0.0.1' ||
  fail "the list did not come back to the child's own directory"
cmp -s "$own/buffer/buf1.log" <(day_text "$slot") ||
  fail "the day did not come back to the child's own directory"
[ "$(stat -c '%U %a' "$own/activity.sqlite")" = "$child 600" ] ||
  fail "the journal did not come back to the child's own directory"
admin report --account "$child" >"$work/report.out" 2>&1 &&
  grep -q 'Games' "$work/report.out" ||
  fail "the journal that came back lacks the child's visit: $(cat "$work/report.out")"
echo "PASS: locked, every write path of the child's refused, the parent's list and day saved through restarts, the journal written by the service alone, fail-closed without the service, unlocked"
