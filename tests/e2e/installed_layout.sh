#!/bin/bash
# The program as `cmake --install` lays it out, run by a user who has never
# run it: the first start makes the family's directory from the shipped
# defaults and writes the surf log there; an install over it and the next
# start keep what the family changed and clear what interrupted saves left;
# a family directory that cannot be made is said on standard error.
set -euo pipefail
. "$(dirname "$0")/e2e_lib.sh"
# Given the build tree's application directory; the build tree holds it.
[ "${1:-}" = "--inside" ] || export PIPKIN_BUILD_DIR=$(dirname "$1")
e2e_setup "$@"

prefix=$work/prefix
program=$prefix/lib/pipkin/pipkin
family=$XDG_DATA_HOME/pipkin
settings_dir=$XDG_CONFIG_HOME/Moravik
install_program() {
  cmake --install "$PIPKIN_BUILD_DIR" --prefix "$prefix" >/dev/null ||
    fail "cmake --install failed"
}
# A save's leftover, last written the given time ago.
leftover() {
  printf 'half' >"$1"
  touch -d "$2" "$1"
}

install_program
[ -e "$prefix/lib/pipkin/defaults/buffer/buf7.log" ] || fail "no defaults installed"
[ ! -e "$prefix/lib/pipkin/log.txt" ] || fail "a family file was installed beside the program"
[ ! -e "$prefix/lib/pipkin/pipkin.portable" ] || fail "the installation is marked portable"
mkdir -p "$settings_dir"
leftover "$settings_dir/Pipkin.conf.Ab12Cd" '5 minutes ago'
leftover "$settings_dir/.Pipkin.conf.pipkin-save-Cd34Ef" '5 minutes ago'

e2e_start "$program"
window=$(e2e_browser_window)
for name in nosurf.txt pref.txt log.txt buffer/buf1.log buffer/buf7.log; do
  cmp -s "$family/$name" "$prefix/lib/pipkin/defaults/$name" ||
    [ "$name" = log.txt ] || fail "$name was not filled from the defaults"
done
[ "$(stat -c %a "$family")" = 700 ] || fail "the family's directory is not the user's alone"
wait_until 10 grep -q '^SURFING: ' "$family/log.txt" ||
  fail "no start record in the family's surf log"
end_run
grep -q '^FINISHED AT: ' "$family/log.txt" || fail "no end record in the family's surf log"
[ ! -e "$settings_dir/Pipkin.conf.Ab12Cd" ] && [ ! -e "$settings_dir/.Pipkin.conf.pipkin-save-Cd34Ef" ] ||
  fail "stale save files of the settings were left"
! grep -q 'cannot be written' "$work/pipkin.log" || fail "a writable family directory was reported"

# The parent's list, an upgrade over it, and saves cut off: stale ones and
# one that another run may be writing now.
printf 'games\r\n' >"$family/nosurf.txt"
leftover "$family/.nosurf.txt.pipkin-save-Gh56Ij" '5 minutes ago'
leftover "$family/buffer/.buf3.log.pipkin-save-Kl78Mn" '5 minutes ago'
leftover "$family/.pref.txt.pipkin-save-Op90Qr" '5 seconds ago'
install_program
e2e_start "$program"
window=$(e2e_browser_window)
end_run
[ "$(cat "$family/nosurf.txt")" = $'games\r' ] || fail "the family's block list was replaced"
[ "$(grep -c '^SURFING: ' "$family/log.txt")" = 2 ] || fail "the second run's surf log is not the first one's"
[ ! -e "$family/.nosurf.txt.pipkin-save-Gh56Ij" ] && [ ! -e "$family/buffer/.buf3.log.pipkin-save-Kl78Mn" ] ||
  fail "stale save files of the family were left"
[ -e "$family/.pref.txt.pipkin-save-Op90Qr" ] || fail "a save file of a moment ago was removed"

# A user whose family directory cannot be made: a file stands in its way.
mkdir -p "$work/other-data"
: >"$work/other-data/pipkin"
XDG_DATA_HOME=$work/other-data e2e_start "$program"
window=$(e2e_browser_window)
end_run
grep -qxF "pipkin: $work/other-data/pipkin cannot be written: Not a directory" "$work/pipkin.log" ||
  fail "the unwritable family directory was not reported"
echo "PASS: the installed program keeps the family's files in $family"
