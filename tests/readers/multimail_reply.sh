#!/usr/bin/env bash
# multimail, a real offline mail reader, with venlox as its editor: a reply
# to a message of a QWK packet must reach the reply packet in its framed,
# quoted form, and the terminal must be left as it was found.
#
#   multimail_reply.sh VENLOX SOURCE_DIR
#
# The reader runs in a tmux pane of 80x25 on a server of the test's own. The
# packet, the reader's home and settings and its directories live in a fresh
# directory; the settings are examples/multimail.mmailrc with the editor set
# to the venlox under test, followed by a scripted editor instead of vi.
# Every step waits for what the screen shows, up to one overall deadline.
#
# Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
# multimail (mm), tmux, zip or unzip is missing.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "usage: $0 VENLOX SOURCE_DIR" >&2
  exit 2
fi
for tool in mm tmux zip unzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian packages multimail, tmux, zip, unzip)"
    exit 77
  fi
done

venlox=$(realpath "$1")
example=$2/examples/multimail.mmailrc
unset TMUX

work=$(mktemp -d "${TMPDIR:-/tmp}/venlox-multimail.XXXXXX")
socket=$work/tmux.socket
tmux_() { tmux -S "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
  tmux_ kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# The paths go into a shell command line in the reader's settings and into
# the editor command venlox joins with blanks.
case $work$venlox in
  *[!A-Za-z0-9._/+,:@%=-]*)
    echo "FAIL: the test's paths must hold no blanks or quotes: $work $venlox" >&2
    exit 1
    ;;
esac

home=$work/home
mail=$work/mmail
# The environment multimail runs in, the same for every run of it.
reader_env=(env -i PATH="$PATH" HOME="$home" TERM=screen LANG=C.UTF-8)
mkdir -p "$home" "$mail/down" "$mail/up" "$mail/work" "$mail/save"

# --- The packet: VENTEST.QWK with one message in conference 0. ----------------

build_packet() {
  local dir=$work/packet
  mkdir -p "$dir"
  printf '%s\r\n' 'Venlox Test BBS' 'Nowhere' '000-000-0000' 'Sysop' '00000,VENTEST' \
    '12-21-2026,19:04:00' 'SAM READER' '' 0 1 0 0 'FRIENDLY CHAT' HELLO NEWS GOODBYE \
    >"$dir/CONTROL.DAT"

  # The body's lines end with byte E3; it fills whole blocks of 128 bytes.
  local body
  body=$'Hi Sam,\xE3\xE3the meeting moved to Thursday, ten o\'clock.\xE3'
  body+=$'Bring the minutes of last time.\xE3\xE3Jane\xE3'
  local blocks=$(((${#body} + 127) / 128))
  {
    printf '%-128s' 'Produced by a test of venlox'
    # Status, number, date, time, to, from, subject, password, reference,
    # blocks with this header; then active flag E1, conference 0 and
    # logical number 1 as little-endian words, and no net tag.
    printf ' %-7s%-8s%-5s%-25s%-25s%-25s%-12s%-8s%-6s' 1 12-21-26 19:04 \
      'SAM READER' 'JANE PUBLIC' 'Meeting notes' '' '' $((blocks + 1))
    printf '\xE1\x00\x00\x01\x00 '
    printf '%s' "$body"
    printf "%$((blocks * 128 - ${#body}))s" ''
  } >"$dir/MESSAGES.DAT"
  (cd "$dir" && zip -q "$mail/down/VENTEST.QWK" CONTROL.DAT MESSAGES.DAT)
}

# --- The editor venlox starts: it records the terminal it was handed, then
# appends a line to the reply. multimail counts a reply as not edited when
# its modification time, in whole seconds, is the one it had before the
# editor ran, and then asks "Cancel this letter?". The kernel stamps files
# from a clock that lags the one `date` reads by a few milliseconds, so the
# editor watches the stamp itself: it touches the file until the stamp's
# second is past the one the file had when the editor started.
write_scripted_editor() {
  cat >"$work/editor" <<EOF
#!/bin/sh
stty -g >"$work/stty.editor"
stamp=\$(stat -c %Y "\$1")
printf 'Thanks, see you there.\n' >>"\$1"
while [ "\$(stat -c %Y "\$1")" -le "\$stamp" ]; do
  sleep 0.05
  touch "\$1"
done
EOF
  chmod +x "$work/editor"
}

# --- The reader's settings: the example, its editor set to the venlox under
# test and the scripted editor after it. The lines after it keep the reader
# from asking what this test cannot answer.
write_settings() {
  local editor_line
  editor_line="editor: sh -c 'exec $venlox \"\$0\" $work/editor'"
  if ! grep -qx "editor: sh -c 'exec venlox \"\$0\" vi'" "$example"; then
    echo "FAIL: $example has no editor line of the form sh -c 'exec venlox \"\$0\" vi'" >&2
    exit 1
  fi
  {
    sed "s|^editor: .*|$editor_line|" "$example"
    cat <<EOF

# multimail's files and packet directories, inside the test's directory.
mmHomeDir: $mail
TempDir: $mail/work
PacketDir: $mail/down
ReplyDir: $mail/up
SaveDir: $mail/save
# No tagline question after the editor has run.
UseTaglines: No
# A reply is kept after editing without "Save this letter?".
AutoSaveReplies: Yes
# The packet carries no index files: multimail reads MESSAGES.DAT itself.
IgnoreNDX: Yes
EOF
  } >"$home/.mmailrc"

  # A settings file without the running multimail's Version line makes it
  # ask at start whether to edit the file first. One run without a terminal,
  # answered n, writes that line and the defaults of every other keyword,
  # keeping the ones above.
  printf 'n\n' | "${reader_env[@]}" mm "$work/no-such-packet.qwk" >"$work/settings-run.txt" 2>&1 || true
  if ! grep -q '^Version: ' "$home/.mmailrc" || ! grep -qxF "$editor_line" "$home/.mmailrc"; then
    echo "FAIL: multimail did not complete its settings file:" >&2
    cat "$work/settings-run.txt" "$home/.mmailrc" >&2
    exit 1
  fi
}

# --- The pane: the terminal's settings before and after the reader. --------

write_pane_script() {
  cat >"$work/pane" <<EOF
cd "$home"
stty -g >"$work/stty.before"
mm "$mail/down/VENTEST.QWK"
echo \$? >"$work/multimail.status"
stty -g >"$work/stty.after"
printf '\n%s\n' 'multimail has quit'
EOF
  cat >"$work/tmux.conf" <<EOF
set -g default-terminal screen
set -g remain-on-exit on
set -g status off
EOF
}

# --- Waiting for the screen. ---------------------------------------------------

deadline=$((SECONDS + 120))
last_screen=

fail() {
  echo "FAIL: $*" >&2
  echo "--- the last screen:" >&2
  printf '%s\n' "$last_screen" >&2
  echo "---" >&2
  exit 1
}

# Waits until the pane shows a line matching the extended regular expression.
wait_for() {
  local pattern=$1 what=$2
  while :; do
    last_screen=$(tmux_ capture-pane -p -t venlox-test 2>&1) || true
    if printf '%s\n' "$last_screen" | grep -qE -- "$pattern"; then return 0; fi
    if [ "$SECONDS" -ge "$deadline" ]; then fail "no $what on the screen in time"; fi
    sleep 0.1
  done
}

keys() {
  tmux_ send-keys -t venlox-test "$@"
}

# --- The run. --------------------------------------------------------------------

build_packet
write_scripted_editor
write_settings
write_pane_script

tmux_ new-session -d -s venlox-test -x 80 -y 25 "${reader_env[@]}" sh "$work/pane"

wait_for ' 0  FRIENDLY CHAT' 'area list'
keys Enter
wait_for 'JANE PUBLIC +Meeting notes' 'letter list'
keys Enter
wait_for 'Bring the minutes of last time\.' 'letter'
keys r
wait_for 'Reply goes to area' 'question of the reply area'
keys Enter
wait_for 'Subj: Re: Meeting notes' 'header of the reply'
keys Enter
wait_for 'Make letter private\?' 'question of a private reply'
keys Enter
wait_for 'Quote\? \[YN\]' 'quote prompt of venlox'
keys y
# multimail's letter window again, once the editor and venlox have ended.
wait_for 'F1 or \? - Help' 'letter window after the editor'
keys q
wait_for 'JANE PUBLIC +Meeting notes' 'letter list after the reply'
keys q
wait_for 'R +0  FRIENDLY CHAT' 'area list with the reply'
keys q
wait_for '^multimail has quit$' 'end of multimail'

# --- The checks. -------------------------------------------------------------------

failures=0
check_failed() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

status=$(cat "$work/multimail.status")
[ "$status" = 0 ] || check_failed "multimail ended with status $status"

before=$(cat "$work/stty.before")
after=$(cat "$work/stty.after")
[ "$before" = "$after" ] ||
  check_failed "the terminal's settings changed: before $before, after $after"
handed=$(cat "$work/stty.editor" 2>/dev/null || echo none)
[ "$handed" = "$before" ] ||
  check_failed "the editor was handed other terminal settings: $handed, not $before"

packet=$(find "$mail/up" -maxdepth 1 -iname 'VENTEST.REP')
if [ -z "$packet" ]; then
  check_failed "no reply packet in the reply directory: $(ls "$mail/up")"
elif ! unzip -p "$packet" 'VENTEST.MSG' >"$work/reply.msg"; then
  check_failed "no VENTEST.MSG in the reply packet"
else
  # The reply's MESSAGES.DAT-like file: a block naming the BBS, a header
  # block, then the text with its lines joined by byte E3.
  tail -c +257 "$work/reply.msg" >"$work/reply.text"
  # $1: a Perl regular expression over the bytes of the text.
  expect_text() {
    grep -qazP -- "$1" "$work/reply.text" || check_failed "$2"
  }
  first='^\xDE\xB2[^\xE3]*Quoting A Message From JANE PUBLIC \(Meeting notes\)\xE3'
  second='\xDE\xB2[^\xE3]*\xE3'
  top=' \xC9\xCD+\xBB\xE3'
  body_line='\xDE\xB1\xDD[^\xE3]*\xE3'
  quoted="\\xDE\\xB1\\xDD[^\\xE3]*the meeting moved to Thursday, ten o'clock\\.\\xE3"
  bottom=' \xC8\xCD+\xBC\xE3'
  expect_text '^\xDE\xB2' "the reply's text does not open with the quote's first line (DE B2)"
  expect_text "$first" "the quote's first line does not name the sender and the subject"
  expect_text "$first$second$top" "no frame top (C9 CD..CD BB) after the quote's two lines"
  expect_text "$top($body_line)*$quoted($body_line)*$bottom" \
    "the quoted body line is not inside the frame behind its marker (DE B1 DD)"
  expect_text "$bottom"'Thanks, see you there\.\xE3' \
    "the scripted editor's line does not follow the frame's bottom (C8 CD..CD BC)"
fi

if [ "$failures" -ne 0 ]; then
  if [ -f "$work/reply.msg" ]; then
    echo "--- the reply's text, lines split at byte E3:" >&2
    tail -c +257 "$work/reply.msg" | tr '\343' '\n' | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; } >&2
    echo "---" >&2
  fi
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ok: the framed quote reached the reply packet and the terminal is as it was"
