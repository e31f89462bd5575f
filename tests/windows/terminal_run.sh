#!/usr/bin/env bash
# Runs the Windows build under wine in a pseudo-terminal, where wine gives
# the program a real console (80 by 25) that it draws on the terminal.
#
#   terminal_run.sh tool <venlox.exe>               the tool on its console path
#   terminal_run.sh unit <unit tests.exe> <filter>  unit tests that need a console
#
# WINE names the emulator (default: wine); WINEPREFIX and WINEDEBUG are taken
# as they are set.
set -euo pipefail

wine=${WINE:-wine}
mode=$1
exe=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
trap '' PIPE  # a line typed into a terminal that just closed is no failure

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Wine's console leaves the terminal's signal keys on, so a Ctrl-C typed for
# the tool also interrupts the shell that started it; that shell keeps going
# (its children still get the default action) to print the tool's status.
in_terminal() {  # command... (run by the shell inside the terminal)
  script -qfec "trap : INT; stty cols 80 rows 25; $*" "$work/screen"
}

if [ "$mode" = unit ]; then
  cd "$work"
  # `script` types a byte into the terminal once its input ends, and the
  # console would read that byte as a key in the middle of a test: the input
  # is a pipe kept open that never sends anything.
  mkfifo "$work/quiet"
  exec 3<> "$work/quiet"
  in_terminal "VENLOX_REQUIRE_CONSOLE=1 '$wine' '$exe' --gtest_filter='$3' > '$work/unit.log' 2>&1" \
    < "$work/quiet" > /dev/null || status=$?
  exec 3>&-
  cat "$work/unit.log"
  exit "${status:-0}"
fi

crlf() { printf '%s\r\n' "$@"; }

reply() {
  crlf "Area: FRIENDLY CHAT" "Date: 12-21-26  19:04" "Msg#: 1234 of 1290" "From: Jane Public" \
    "  To: Sam Reader" "Subj: Meeting notes" "----" "Hi Sam," "" "see you." "Jane"
}

quoted() {
  local lead=$'\xDE\xB2 ' mark=$'\xDE\xB1\xDD' bar
  bar=$(printf '\xCD%.0s' {1..15})
  crlf "${lead}Ventrilox 1.2 "$'\xB2\xDD'" Quoting A Message From Jane Public (Meeting notes)" \
    "${lead}Whose Message Was 4 Lines Long With 1 Empty Lines - [25%]" \
    " "$'\xC9'"$bar"$'\xBB' "${mark}Hi Sam," "$mark" "${mark}see you." "${mark}Jane" \
    " "$'\xC8'"$bar"$'\xBC'
}

# What the terminal showed. `script` opens its file with a line that holds
# the command it runs, so that line is left out: the command's own text
# (`status=$?.`, say) must not count as shown.
shown() {
  tail -n +2 "$work/screen" 2> /dev/null
}

# Waits until the text shows on the screen, at most 60 seconds.
await_on_screen() {  # text
  local waited=0
  until [[ $(shown) == *"$1"* ]] || [ "$waited" -ge 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [[ $(shown) == *"$1"* ]]
}

# Starts the tool in the terminal on reply.msg with the editor `echo edited`
# (or the editor given), types `keys` once `awaited` shows and the run still
# waits a second later, and waits for the end (at most 60 seconds each).
# The shell in the terminal prints the exit status and then waits for a line:
# the terminal stays open until the status has reached the screen file, since
# `script` may end before it reads the last output of a shell that has ended.
run_tool() {  # awaited keys [editor]
  local awaited=$1 keys=$2 editor=${3:-echo edited} waited=0
  rm -f "$work/keys" "$work/screen"
  mkfifo "$work/keys"
  (cd "$work/run" && in_terminal "'$wine' '$exe' reply.msg $editor; echo \"status=\$?.\"; read -r _" \
    < "$work/keys" > /dev/null) &
  local pid=$!
  exec 3> "$work/keys"
  if await_on_screen "$awaited"; then
    sleep 1
    kill -0 "$pid" 2> /dev/null || fail "ended without waiting for a key: $awaited"
    printf '%b' "$keys" >&3
  else
    fail "never showed: $awaited"
  fi
  await_on_screen "status=" || fail "the tool did not end"
  # Wine's console may still be reading the terminal for a moment and take a
  # line meant for the shell, so a line goes every half second.
  while kill -0 "$pid" 2> /dev/null && [ "$waited" -lt 120 ]; do
    printf '\n' >&3 2> /dev/null || true  # the terminal may just have closed
    sleep 0.5
    waited=$((waited + 1))
  done
  kill "$pid" 2> /dev/null && fail "the run did not end"
  exec 3>&-
  wait "$pid" || true
  screen=$(shown)
}

expect_on_screen() {  # text what
  if [[ $screen != *"$1"* ]]; then
    fail "$2: not on the screen: $1"
    echo "the end of the screen:"
    printf '%s\n' "$screen" | tail -n 8 | cat -v
  fi
}

hide=$'\e[?25l'
show=$'\e[?25h'
mkdir -p "$work/run"

# Yes: glyphs drawn as Unicode, the cursor hidden while printing, visible for
# the prompt and at the end; the reply quoted; the editor run through cmd.
reply > "$work/run/reply.msg"
run_tool 'Quote? [YN]' 'y'
expect_on_screen "▐▓ Ventrilox 1.2 ▐▓ Framed quoting for offline mail replies" "banner"
expect_on_screen "▐▓  Reply File ► REPLY.MSG" "reply line"
expect_on_screen "▐▓ Num / Lines ► [4]" "line count"
expect_on_screen "▐▓ Quote? [YN] ► ▌▐" "prompt"
expect_on_screen "Yes▐" "answer"
expect_on_screen "EDITED  REPLY.MSG" "editor output"
expect_on_screen "status=0." "exit status"
before_banner=${screen%%▐▓ Ventrilox*}
[[ $before_banner == *"$hide"* ]] || fail "the cursor was not hidden before the banner"
banner_to_prompt=${screen#*▐▓ Ventrilox}
banner_to_prompt=${banner_to_prompt%%Num / Lines*}
[[ $banner_to_prompt != *"$show"* ]] || fail "the cursor showed while the summary printed"
after_last_hide=${screen##*"$hide"}
[[ $after_last_hide == *"$show"* ]] || fail "the cursor was left hidden"
cmp -s <(quoted) "$work/run/reply.msg" || fail "the reply was not quoted as expected"

# Ctrl-C, a cursor key and other keys are ignored; n answers No and the
# editor still starts on the unchanged reply.
reply > "$work/run/reply.msg"
run_tool 'Quote? [YN]' '\x03\e[Ax\x03n'
expect_on_screen "No▐" "answer"
expect_on_screen "EDITED  REPLY.MSG" "editor output"
expect_on_screen "status=0." "exit status"
cmp -s <(reply) "$work/run/reply.msg" || fail "the reply changed on No"

# A reply without header whose hand-off command is too long, twice: the
# second failure is not trapped, and the run waits for a key before it ends.
crlf "one" "two" > "$work/run/reply.msg"
run_tool 'Hit any key' 'x' "echo $(printf 'e%.0s' {1..130})"
expect_on_screen "Hit any key to return to system" "key wait"
expect_on_screen "status=0." "exit status"
after_last_hide=${screen##*"$hide"}
[[ $after_last_hide == *"$show"* ]] || fail "the cursor was left hidden after the key wait"

if [ "$failures" -gt 0 ]; then
  echo "terminal run: $failures failed"
  exit 1
fi
echo "terminal run: passed"
