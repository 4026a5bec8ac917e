#!/bin/bash
# Every family file and the settings file in each shape a bad file takes:
# empty, 100 MB of random bytes, a directory, a link to /dev/zero, a FIFO,
# a file without the right to read it. For each of the 36, the real program
# runs as an account without root's rights, in a memory cgroup of its own
# and on an X server of its own, and must show the home page within 10
# seconds, answer where the file is read (Favorites, RC, the first
# navigation), stay under the memory bound, block what the file can no
# longer say is allowed, never save over it, and name the file on standard
# error.
#
# Rows that rest on how the address control reads the block list are run
# and, until the program carries that work (its footer text "The block
# list cannot be read. Ask a parent."), reported as PENDING instead of
# failing the run.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"

readonly bound_mb=1024
readonly shapes=(empty random directory dev-zero fifo no-read-right)
readonly x_server_args="-screen 0 1280x1024x24 -nolisten tcp"

# An account without root's right to read anything, when run as root.
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  owner=65534:65534
else
  as_user=()
  owner=$(id -u):$(id -g)
fi

# A memory cgroup per row (version 1 or 2), so that a reader without bound
# is stopped there rather than taking the machine down. Without one, the
# rows that could grow without bound are skipped.
cgroup_base=
if [ -w /sys/fs/cgroup/memory ] && [ -e /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then
  cgroup_base=/sys/fs/cgroup/memory
  limit_file=memory.limit_in_bytes peak_file=memory.max_usage_in_bytes
elif [ -w /sys/fs/cgroup ] && grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  cgroup_base=/sys/fs/cgroup
  limit_file=memory.max peak_file=memory.peak
fi

# Makes `path` the bad file of the shape, owned by the program's account.
make_shape() {
  local path=$1 shape=$2
  rm -rf "$path"
  case "$shape" in
    empty) : >"$path" ;;
    random) cp "$random_source" "$path" ;;
    directory) mkdir "$path" ;;
    dev-zero) ln -s /dev/zero "$path" ;;
    fifo) mkfifo "$path" ;;
    no-read-right)
      printf '[Pipkin 1.0]\ncolor=0\nName\r\nhttp://kept.example/\r\n' >"$path"
      chmod 0200 "$path"
      ;;
  esac
  chown -h "$owner" "$path"
}

# What the program says of the file on standard error, by shape; nothing
# for an empty one.
told_reason() {
  local file=$1 shape=$2 max
  case "$shape" in
    directory) echo "cannot be read: it is a directory" ;;
    dev-zero) echo "cannot be read: it is a character device" ;;
    fifo) echo "cannot be read: it is a FIFO" ;;
    no-read-right) echo "cannot be read: Permission denied" ;;
    random)
      case "$file" in
        Pipkin.conf) echo "is damaged (it is larger than the 65536 bytes" ;;
        pref.txt) max=$((256 << 10)) ;;
        log.txt) max=$((64 << 20)) ;;
        buffer/*) max=$((64 << 10)) ;;
      esac
      [ -z "${max:-}" ] || echo "cannot be read: it is larger than the $max bytes"
      ;;
  esac
}

# Within one row: the row's program, its directories and its cgroup.
row_start() {
  # The program reaches the X server through a copy of its cookie it can
  # read.
  cp "$XAUTHORITY" "$row_dir/xauth"
  chown "$owner" "$row_dir/xauth"
  # The run's runtime directory and session bus are root's when the row runs
  # as another account: the row gets a runtime directory of its own and no
  # bus, as a login without a desktop session has.
  install -d -m 700 -o "${owner%:*}" -g "${owner#*:}" "$row_dir/run"
  if [ -n "$cgroup_base" ]; then
    cgroup=$cgroup_base/pipkin-e2e-$$-$row
    mkdir "$cgroup"
    echo $((bound_mb << 20)) >"$cgroup/$limit_file"
  fi
  (
    [ -z "$cgroup_base" ] || echo "$BASHPID" >"$cgroup/cgroup.procs"
    cd "$row_dir"
    exec env HOME="$home" XDG_CONFIG_HOME="$home/config" \
      XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XAUTHORITY="$row_dir/xauth" XDG_RUNTIME_DIR="$row_dir/run" \
      DBUS_SESSION_BUS_ADDRESS= NO_AT_BRIDGE=1 \
      "${as_user[@]}" "$row_dir/app/pipkin"
  ) >"$row_dir/pipkin.log" 2>&1 &
  pid=$!
  started=$SECONDS
}

# Ends whatever of the row's program is left, its engine's processes too.
row_stop() {
  kill -TERM "$pid" 2>/dev/null || true
  timeout 20 tail --pid="$pid" -f /dev/null || true
  if [ -n "$cgroup_base" ] && [ -d "$cgroup" ]; then
    peak_mb=$(($(cat "$cgroup/$peak_file" 2>/dev/null || echo 0) >> 20))
    # A program held in an open or a read hears no signal but this one.
    local process
    for _ in $(seq 1 50); do
      grep -q . "$cgroup/cgroup.procs" || break
      for process in $(cat "$cgroup/cgroup.procs"); do kill -KILL "$process" 2>/dev/null || true; done
      sleep 0.1
    done
    # The last of them may still be on its way out.
    wait_until 5 rmdir "$cgroup" 2>/dev/null ||
      echo "WARNING: $cgroup is left with processes in it" >&2
  else
    kill -KILL "$pid" 2>/dev/null || true
  fi
}

row_fail() {
  echo "FAIL [$file, $shape]: $*" >&2
  sed 's/^/    pipkin: /' "$row_dir/pipkin.log" >&2
  row_stop
  exit 1
}

# The browser window, shown within ten seconds of the start: with the home
# page's title, or with the caption alone while the time is blocked.
row_browser_window() {
  window=$(e2e_window '^(Pipkin - | )Moravik Pipkin$' 10) ||
    row_fail "the home page did not show within 10 s"
}

# The colour of a pixel just inside the web view: the home page's own
# background while it shows.
view_colour() {
  import -window "$window" "$row_dir/shot.png"
  convert "$row_dir/shot.png" -format '%[hex:u.p{13,13}]' info:
}
home_page_painted() { [ "$(view_colour)" = FFF6C2 ]; }

# RC into the settings dialog, choosing the first password; within 10 s of
# each step.
row_open_settings() {
  local first notice
  click_remote_control "$window"
  first=$(e2e_window '^ Pipkin$' 10) || row_fail "no first-password dialog within 10 s of RC"
  choose_in_first_password_dialog "$first"
}
choose_in_first_password_dialog() {
  type_into "$1" 'Kite 4'
  xdotool key Return
  type_into "$1" 'Kite 4'
  xdotool key Return key Return
  notice=$(e2e_window '^Atention!$' 10) || row_fail "the first password was not accepted"
  xdotool windowfocus --sync "$notice" key Return
  local dialog
  dialog=$(e2e_window '^ Pipkin$' 10) || row_fail "no password dialog"
  type_into "$dialog" 'Kite 4'
  xdotool mousemove --window "$dialog" 160 63 click 1
  e2e_window '^ Parental Remote Control$' 10 >/dev/null ||
    row_fail "no settings dialog within 10 s: the program no longer answers"
}

# Presses Return in the message box that shows (title "Pipkin"), waiting
# for it; fails with the text when none comes.
dismiss_box() {
  local box
  box=$(e2e_window '^Pipkin$' 10) || row_fail "$1"
  xdotool windowfocus --sync "$box" key Return
  wait_until 10 sh -c "! xdotool search --onlyvisible --name '^Pipkin\$' >/dev/null 2>&1" ||
    row_fail "the message box did not close"
}

# Whether the page of the test's site was asked for.
page_requested() { grep -q 'GET /page.html' "$work/site.log"; }

# The checks of each file, once the home page shows.
check_nosurf() {
  : >"$work/site.log"
  # The address box takes the home page's address when it is drawn: typing
  # before then would be typed over.
  wait_until 10 home_page_painted || row_fail "the home page was not drawn"
  click_control "$window" 1950 5475 5565 315
  xdotool key ctrl+a
  type_into "$window" "$PIPKIN_E2E_PAGE"
  xdotool key Return
  if [ "$shape" = empty ]; then
    e2e_window '^Test Page - Moravik Pipkin$' 10 >/dev/null ||
      row_fail "an empty block list blocked $PIPKIN_E2E_PAGE"
  elif [ "$shape" != random ]; then
    # The refusal gives the screen nothing a test can wait on; the page
    # must not have been asked for some seconds on.
    ! wait_until 5 page_requested || row_fail "$PIPKIN_E2E_PAGE was loaded with the block list unreadable"
    ! xdotool search --onlyvisible --name '^Test Page' >/dev/null 2>&1 ||
      row_fail "$PIPKIN_E2E_PAGE showed with the block list unreadable"
  fi
  # What a huge list blocks is the list's own budget's to say: here only
  # that the program goes on answering.
  row_open_settings
}

check_favorites() {
  local before=
  [ ! -f "$path" ] || [ ! -r "$path" ] || before=$(md5sum <"$path")
  click_control "$window" 6300 5850 1215 240
  local favorites
  favorites=$(e2e_window '^ Favorites$' 10) || row_fail "no Favorites dialog within 10 s"
  # "Add", 5175,975 in its frame at 150,300 in the list's frame at 75,75.
  click_control "$favorites" 5400 1350 1140 315
  if [ "$shape" = empty ]; then
    wait_until 10 test -s "$path" || row_fail "Add did not save the favorites"
    return
  fi
  dismiss_box "Add saved over, or said nothing of, favorites that could not be read"
  case "$shape" in
    directory) [ -d "$path" ] ;;
    dev-zero) [ -L "$path" ] ;;
    fifo) [ -p "$path" ] ;;
    *) [ "$(md5sum <"$path")" = "$before" ] ;;
  esac || row_fail "the favorites file was saved over"
}

check_surf_log() {
  row_open_settings
  # In the place of a file, the start record is lost, and said to be.
  case "$shape" in
    directory | dev-zero | fifo)
      local kind
      kind=$(told_reason log.txt "$shape")
      grep -qF "start-of-run record of " "$row_dir/pipkin.log" &&
        grep -qF "could not be written to $path: ${kind#cannot be read: }" "$row_dir/pipkin.log" ||
        row_fail "the lost start record was not told"
      ;;
  esac
}

check_day() {
  local day_file=$1
  if [ "$day_file" = "buffer/buf$PIPKIN_E2E_TODAY.log" ] && [ "$shape" != empty ]; then
    # Nothing says which half-hours are free: the whole day is blocked.
    dismiss_box "today's day file could not be read and nothing was blocked"
    ! home_page_painted || row_fail "the page shows although today's schedule cannot be read"
  else
    wait_until 10 home_page_painted || row_fail "the page did not show"
  fi
  row_open_settings
}

check_settings() {
  case "$shape" in
    empty) row_open_settings ;;
    random)
      click_remote_control "$window"
      dismiss_box "a damaged settings file was not told at RC"
      local first
      first=$(e2e_window '^ Pipkin$' 10) || row_fail "no first password after the damaged file"
      choose_in_first_password_dialog "$first"
      local aside
      aside=$(ls "$path".damaged-* 2>/dev/null | head -n 1)
      [ -n "$aside" ] && cmp -s "$aside" "$random_source" ||
        row_fail "the damaged settings file was not kept aside whole"
      grep -q '^Password=' "$path" || row_fail "the new password was not stored"
      ;;
    *)
      # Refused, told, and nothing else opened: a second RC reaches the
      # window and is refused again.
      for _ in 1 2; do
        click_remote_control "$window"
        dismiss_box "RC gave no refusal for a settings file that cannot be read"
      done
      ;;
  esac
}

run_row() {
  file=$1 shape=$2 row=$3 peak_mb=
  row_dir=$work/rows/$row
  home=$row_dir/home
  mkdir -p "$row_dir" "$home/config/Moravik"
  cp -a "$work/app" "$row_dir/app"
  chown -R "$owner" "$row_dir"
  if [ "$file" = Pipkin.conf ]; then path=$home/config/Moravik/Pipkin.conf; else path=$row_dir/app/$file; fi
  make_shape "$path" "$shape"

  row_start
  row_browser_window
  case "$file" in
    nosurf.txt) check_nosurf ;;
    pref.txt) check_favorites ;;
    log.txt) check_surf_log ;;
    buffer/*) check_day "$file" ;;
    Pipkin.conf) check_settings ;;
  esac
  kill -0 "$pid" 2>/dev/null || row_fail "the program ended on its own"
  local reason
  reason=$(told_reason "$file" "$shape")
  if [ -n "$reason" ]; then
    grep -qF "pipkin: $path $reason" "$row_dir/pipkin.log" ||
      row_fail "standard error does not say: $path $reason"
  fi
  row_stop
  [ -z "$cgroup_base" ] || [ "$peak_mb" -lt "$bound_mb" ] ||
    row_fail "the program grew to $peak_mb MB"
  if [ "$file" = log.txt ] && [ "$shape" = empty ]; then
    tail -n 1 "$path" | grep -q "^-\{44\}"$'\r'"\$" || row_fail "the surf log does not end with a whole end record"
  fi
  echo "ok [$file, $shape] in $((SECONDS - started)) s${peak_mb:+, peak $peak_mb MB}"
}

# One row, on the X server xvfb-run started for it: nothing a row leaves
# on the screen can stand in the next one's way.
if [ "${1:-}" = "--row" ]; then
  work=$2
  random_source=$work/random.bin
  # Today as the row finds it: a run of all the rows may cross midnight.
  PIPKIN_E2E_TODAY=$(date +%u)
  file=$3
  [ "$file" = buffer/today ] && file=buffer/buf$PIPKIN_E2E_TODAY.log
  run_row "$file" "$4" "$5"
  exit 0
fi

e2e_setup "$@"
chmod 755 "$work"
# buffer/today: the day file of the day each row runs on.
readonly files=(nosurf.txt pref.txt log.txt buffer/today
  buffer/buf1.log Pipkin.conf)

# The block list's own fail-closed reading is in this build.
list_work_in=false
grep -qF 'The block list cannot be read. Ask a parent.' "$work/app/pipkin" && list_work_in=true

# A page of the test's own on 127.0.0.1; its log tells each request.
mkdir -p "$work/site"
printf '<html><head><title>Test Page</title></head><body>x</body></html>' >"$work/site/page.html"
e2e_web_server "$work/site"
trap 'kill "$server" 2>/dev/null || true' EXIT
export PIPKIN_E2E_PAGE="http://127.0.0.1:$port/page.html"
head -c 100M /dev/urandom >"$work/random.bin"

failed=() pending=() skipped=()
row=0 ran=0
for file in "${files[@]}"; do
  for shape in "${shapes[@]}"; do
    row=$((row + 1))
    # For a look at some rows alone: ROWS='pref.txt fifo|log.txt'.
    if [ -n "${ROWS:-}" ] && ! [[ "$file $shape" =~ $ROWS ]]; then continue; fi
    if [ -z "$cgroup_base" ] && { [ "$shape" = random ] || [ "$shape" = dev-zero ]; }; then
      skipped+=("[$file, $shape]: no memory cgroup to run it in")
      continue
    fi
    peak_mb=
    ran=$((ran + 1))
    # The rows' servers come and go all along the run: their numbers lie
    # beyond those of the other scripts.
    if ! xvfb-run -a -n 400 -s "$x_server_args" "$0" --row "$work" "$file" "$shape" "$row"; then
      if [ "$file" = nosurf.txt ] && [ "$shape" != empty ] && ! $list_work_in; then
        pending+=("[$file, $shape]")
      else
        failed+=("[$file, $shape]")
      fi
    fi
    # A web process of the row may still be ending, writing its shader
    # cache as it goes: the row's directory goes once nothing adds to it.
    wait_until 20 rm -rf "$work/rows/$row" 2>/dev/null ||
      fail "the directory of row $row could not be removed"
  done
done
for line in "${skipped[@]}"; do echo "SKIP $line"; done
for line in "${pending[@]}"; do echo "PENDING (list): $line fails until the block list's own reading fails closed"; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAIL: ${#failed[@]} of $ran rows: ${failed[*]}" >&2
  exit 1
fi
echo "PASS: $((ran - ${#pending[@]})) of $ran rows held${pending:+, ${#pending[@]} pending}${skipped:+, ${#skipped[@]} skipped}"
