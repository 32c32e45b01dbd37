#!/usr/bin/env bash
# Ctrl-C typed in a terminal under wine: the probe (tests/support/
# interrupt_probe.cpp) runs in a pseudo-terminal, its child signals that it
# is ready, then a Ctrl-C character is typed. The child must get it and end
# first; the probe must exit 130. (The unit tests raise the same event from
# inside a console without a terminal; this is the path a user's key takes.)
# Usage: ctrl_c.sh path/to/velkran_interrupt_probe.exe   (WINE and WINEPREFIX as for smoke.sh)
set -euo pipefail
PROBE=$1
WINE=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
DIR=$(dirname "$PROBE")/ctrl-c
rm -rf "$DIR"
mkdir -p "$DIR"
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# script(1) gives the probe a terminal; its input is the Ctrl-C, typed once
# the child is ready, and the probe's status comes back through a file.
type_ctrl_c() {
  for _ in $(seq 1 300); do [ -f "$DIR/ready" ] && break; sleep 0.1; done
  printf '\003'
  # Keep the terminal open until the probe has ended.
  for _ in $(seq 1 300); do [ -f "$DIR/status" ] && break; sleep 0.1; done
}
command=$(printf '%q ' "$WINE" "$PROBE" waiting "$(winpath "$DIR")")
type_ctrl_c | SHELL=/bin/bash timeout 60 script -qec "$command; echo \$? > $(printf '%q' "$DIR/status")" /dev/null >"$DIR/terminal" 2>&1 || true

failures=0
expect() {  # expect NAME CONDITION...
  if "${@:2}"; then echo "  ok   $1"; else echo "  FAIL $1"; failures=$((failures + 1)); fi
}
status=$(cat "$DIR/status" 2>/dev/null || echo none)
expect "the probe exits 130 (it was $status)" [ "$status" = 130 ]
expect "the child got Ctrl-C" [ -f "$DIR/child" ]
expect "the child ended before the probe" [ -f "$DIR/child.ended" ]
expect "nothing went otherwise" [ ! -f "$DIR/report" ]
[ -f "$DIR/report" ] && sed 's/^/       report: /' "$DIR/report"
exit $((failures > 0))
