#!/bin/bash
# "Ask a parent", with real clicks and keys: a site the list refuses, the
# button over the refusal, the parental password, "This site" for 15
# minutes, and the site loads, the picture it shows included.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

password='Blue Fox 7!'

mkdir -p "$work/site"
printf '<html><head><title>Games</title></head><body><img src="pic.png"></body></html>' \
  >"$work/site/games.html"
printf 'png' >"$work/site/pic.png"
e2e_web_server "$work/site"
trap 'kill "$server" 2>/dev/null || true; kill -TERM -- "-$session_group" 2>/dev/null || true' EXIT
page="http://127.0.0.1:$port/games.html"

# The list refuses the whole host; the copied program is portable, so the
# family's files lie beside it.
printf '127.0.0.1\r\n' >"$work/app/nosurf.txt"

# A first run chooses the password.
e2e_start
window=$(e2e_browser_window)
settings=$(choose_password_and_open_settings "$window" "$password")
end_run

e2e_start
window=$(e2e_browser_window)
# The address box: 1950,5475 twips, 5565 x 315.
click_control "$window" 1950 5475 5565 315
xdotool key --clearmodifiers ctrl+a
type_into "$window" "$page"
xdotool key Return
grep -q 'GET /games.html' "$work/site.log" && fail "the refused page was requested"
# The button stands over the refusal, at the foot of the page's place, in
# its middle (150,150 twips, 9165 x 5265). It shows once the refusal has
# been handled: until the password dialog answers, the click comes again.
ask_parent() {
  xdotool mousemove --window "$window" $(((150 * 2 + 9165) / 30)) \
    $(((150 + 5265 - 150) / 15 - 12)) click 1
  e2e_window '^ Pipkin$' 1 >/dev/null
}
wait_until 20 ask_parent || fail "no password dialog after \"Ask a parent\""
[ -n "${PIPKIN_E2E_SHOT:-}" ] && import -window root "$PIPKIN_E2E_SHOT-password.png"
enter_password "$password"
# The ask dialog has the password dialog's caption, and is taller.
ask_dialog() {
  local id HEIGHT
  for id in $(xdotool search --onlyvisible --name '^ Pipkin$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "${HEIGHT:-0}" -ge 110 ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
wait_until 20 ask_dialog >/dev/null || fail "no dialog after the password"
ask=$(ask_dialog)
[ -n "${PIPKIN_E2E_SHOT:-}" ] && import -window root "$PIPKIN_E2E_SHOT-ask.png"
# "This site": 1725,360 twips, 5625 x 285; "15 minutes": 150,720, 1725 x 390.
click_control "$ask" 1725 360 5625 285
click_control "$ask" 150 720 1725 390
e2e_window '^Games - Moravik Pipkin$' 20 >/dev/null || fail "the site did not load after the grant"
wait_until 10 grep -q 'GET /pic.png' "$work/site.log" || fail "the site's picture was refused"
grep -q "^site	127.0.0.1	" "$work/app/grants.txt" || fail "the grant was not kept"
end_run
echo "PASS: a parent's password and \"This site, 15 minutes\" loaded the refused site"
