#!/usr/bin/env bash
# Checks what a user gets: the installed tree and the Debian package.
#
#   check_package.sh install|deb --source DIR --build DIR --cmake CMAKE --cpack CPACK
#
# install: `cmake --install` into a fresh prefix holds exactly the binary, the
#          manual page and the README; the page is the one in docs/, formats
#          without a warning, and the installed binary quotes the sample reply.
# deb:     `cpack -G DEB` builds the package; its control fields, its contents
#          (dpkg-deb -c) and its dependencies are checked, and the binary
#          extracted from it (dpkg-deb -x) quotes the sample reply.
#
# Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
# the deb checks find no cpack or dpkg-deb on this machine.
set -euo pipefail

mode=${1:-}
shift || true
source_dir= build_dir= cmake_program=cmake cpack_program=cpack
while [ $# -gt 0 ]; do
  case $1 in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --cmake) cmake_program=$2; shift 2 ;;
    --cpack) cpack_program=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$source_dir" ] || [ -z "$build_dir" ] || { [ "$mode" != install ] && [ "$mode" != deb ]; }; then
  echo "usage: $0 install|deb --source DIR --build DIR [--cmake CMAKE] [--cpack CPACK]" >&2
  exit 2
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() {
  echo "ok: $*"
}
need() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "FAIL: $1 is needed for this test (Debian package: $2)" >&2
    exit 1
  }
}

work=$(mktemp -d "${TMPDIR:-/tmp}/venlox-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

sample=$source_dir/examples/reply.msg
quoted=$source_dir/examples/reply-quoted.msg

# Runs a venlox binary as a mail reader would, on a copy of the sample reply,
# with "y" on a pipe as the answer and cksum as the editor, and checks that
# the reply became the quoted sample and that the editor was started on it.
check_quotes_sample() {
  local binary=$1 what=$2 dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$sample" "$dir/reply.msg"
  local status=0
  (cd "$dir" && printf 'y' | env -u COMSPEC "$binary" reply.msg cksum >"$dir/screen" 2>"$dir/errors") || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$what: exit status $status, expected 0; stderr: $(cat "$dir/errors")"
    return
  fi
  if cmp -s "$dir/reply.msg" "$quoted"; then
    pass "$what: the reply was rewritten into the quoted sample"
  else
    fail "$what: the rewritten reply differs from examples/reply-quoted.msg"
    cmp "$dir/reply.msg" "$quoted" >&2 || true
  fi
  # cksum, run as the editor, prints "<crc> <size> reply.msg" for the file it
  # was handed: that file must be the quoted reply.
  local expected
  expected=$(cd "$source_dir/examples" && cksum <reply-quoted.msg)
  if tr -d '\r' <"$dir/screen" | grep -qxF "$expected reply.msg"; then
    pass "$what: the editor was started on the quoted reply"
  else
    fail "$what: no editor line '$expected reply.msg' in the output"
    tr -d '\r' <"$dir/screen" | LC_ALL=C sed -n l >&2
  fi
  if LC_ALL=C grep -q 'Quote? \[YN\]' "$dir/screen"; then
    pass "$what: the quote prompt was shown"
  else
    fail "$what: the output holds no quote prompt"
  fi
}

# Formats a manual page (plain or gzip-compressed) with every warning turned
# on, with groff and with man; any diagnostic fails.
check_page_formats() {
  local page=$1 what=$2 out source=$1
  need groff groff-base
  if [[ $page == *.gz ]]; then
    source=$work/page-from-gz.1
    gzip -dc "$page" >"$source"
  fi
  # The default device first, then the terminal devices man uses.
  for device in "" -Tutf8 -Tascii; do
    if out=$(groff -ww -z -man $device "$source" 2>&1) && [ -z "$out" ]; then
      pass "$what: groff -ww -z -man $device is clean"
    else
      fail "$what: groff -ww -z -man $device: ${out:-exit status not 0}"
    fi
  done
  need man man-db
  for locale in C.UTF-8 C; do
    local text errors
    errors=$work/man-errors
    if text=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>"$errors") &&
       [ ! -s "$errors" ]; then
      if grep -q '^EXIT STATUS' <<<"$text" && grep -q '^ERRORS' <<<"$text" &&
         grep -q 'Make Sure You SLMR/OLX Includes Message Header' <<<"$text"; then
        pass "$what: man -l renders it in the $locale locale"
      else
        fail "$what: man -l in the $locale locale rendered no EXIT STATUS, ERRORS or screen text"
      fi
    else
      fail "$what: man -l in the $locale locale: $(cat "$errors")"
    fi
  done
}

# The regular files below a directory, one relative name a line, sorted.
files_below() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

check_install_tree() {
  local prefix=$work/prefix
  if ! "$cmake_program" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install failed: $(cat "$work/install.log")"
    return
  fi
  local expected actual
  expected=$(printf '%s\n' bin/venlox share/doc/venlox/README.md share/man/man1/venlox.1)
  actual=$(files_below "$prefix")
  if [ "$actual" = "$expected" ]; then
    pass "install: the prefix holds exactly bin/venlox, share/man/man1/venlox.1 and share/doc/venlox/README.md"
  else
    fail "install: the prefix holds"$'\n'"$actual"$'\n'"expected"$'\n'"$expected"
  fi
  cmp -s "$prefix/share/man/man1/venlox.1" "$source_dir/docs/venlox.1" &&
    pass "install: the manual page is docs/venlox.1" ||
    fail "install: the installed manual page differs from docs/venlox.1"
  cmp -s "$prefix/share/doc/venlox/README.md" "$source_dir/README.md" &&
    pass "install: the README is the repository's README.md" ||
    fail "install: the installed README differs from README.md"
  if [ -f "$prefix/share/man/man1/venlox.1" ]; then
    check_page_formats "$prefix/share/man/man1/venlox.1" "install: venlox.1"
  fi
  if [ -x "$prefix/bin/venlox" ]; then
    pass "install: bin/venlox is executable"
    check_quotes_sample "$prefix/bin/venlox" "install: bin/venlox"
  else
    fail "install: bin/venlox is missing or not executable"
  fi
}

control_field() {
  dpkg-deb -f "$1" "$2"
}

check_deb() {
  if [ ! -x "$cpack_program" ] && ! command -v "$cpack_program" >/dev/null 2>&1; then
    echo "SKIP: no cpack on this machine"
    exit 77
  fi
  if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIP: no dpkg-deb on this machine"
    exit 77
  fi
  local out=$work/deb
  if ! "$cpack_program" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1; then
    fail "cpack -G DEB failed:"$'\n'"$(cat "$work/cpack.log")"
    return
  fi
  local packages=("$out"/*.deb)
  if [ "${#packages[@]}" -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    fail "cpack -G DEB made ${#packages[@]} packages: ${packages[*]}"
    return
  fi
  local deb=${packages[0]}
  local version arch
  version=$(sed -n 's/^project(venlox VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  arch=$(dpkg --print-architecture 2>/dev/null || dpkg-deb -f "$deb" Architecture)
  [ "$(basename "$deb")" = "venlox_${version}_${arch}.deb" ] &&
    pass "deb: named venlox_${version}_${arch}.deb" ||
    fail "deb: named $(basename "$deb"), expected venlox_${version}_${arch}.deb"

  # Control fields.
  [ "$(control_field "$deb" Package)" = venlox ] && pass "deb: Package is venlox" ||
    fail "deb: Package is '$(control_field "$deb" Package)'"
  [ "$(control_field "$deb" Version)" = "$version" ] && pass "deb: Version is $version" ||
    fail "deb: Version is '$(control_field "$deb" Version)', the project's is $version"
  [ "$(control_field "$deb" Section)" = mail ] && pass "deb: Section is mail" ||
    fail "deb: Section is '$(control_field "$deb" Section)'"
  local maintainer description
  maintainer=$(control_field "$deb" Maintainer)
  [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "deb: Maintainer is '$maintainer'" ||
    fail "deb: Maintainer '$maintainer' is not a name and an address"
  description=$(control_field "$deb" Description)
  if [ "$(head -n1 <<<"$description")" = "framed quoting of replies for offline mail readers" ] &&
     [ "$(wc -l <<<"$description")" -ge 3 ] && grep -q 'message editor' <<<"$description"; then
    pass "deb: Description has its summary and a long description"
  else
    fail "deb: Description is"$'\n'"$description"
  fi

  # Dependencies: the package must depend, with the versions dpkg-shlibdeps
  # finds, on each run-time library the binary loads (none when it is static).
  local depends libraries=""
  depends=$(control_field "$deb" Depends)
  if objdump -p "$build_dir/venlox" | grep -q 'NEEDED *libc\.so'; then libraries+=" libc6"; fi
  if objdump -p "$build_dir/venlox" | grep -q 'NEEDED *libstdc++'; then libraries+=" libstdc++6"; fi
  for library in $libraries; do
    local pattern=${library//+/\\+}
    if grep -Eq "(^|, )$pattern \(>= [0-9][^)]*\)(,|$)" <<<"$depends"; then
      pass "deb: depends on $library with a version"
    else
      fail "deb: Depends '$depends' lacks '$library (>= version)'"
    fi
  done

  # Contents.
  local listing
  listing=$(dpkg-deb -c "$deb")
  echo "dpkg-deb -c:"
  sed 's/^/    /' <<<"$listing"
  local expected actual
  expected=$(printf '%s\n' ./usr/bin/venlox ./usr/share/doc/venlox/README.md ./usr/share/man/man1/venlox.1.gz)
  actual=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] && pass "deb: holds exactly the binary, the compressed page and the README" ||
    fail "deb: holds"$'\n'"$actual"$'\n'"expected"$'\n'"$expected"
  if awk '$NF == "./usr/bin/venlox"' <<<"$listing" | grep -q '^-rwxr-xr-x root/root '; then
    pass "deb: usr/bin/venlox is root's and mode 755"
  else
    fail "deb: usr/bin/venlox is listed as '$(awk '$NF == "./usr/bin/venlox"' <<<"$listing")'"
  fi
  if awk '{print $2}' <<<"$listing" | grep -qv '^root/root$'; then
    fail "deb: not every entry belongs to root/root"
  else
    pass "deb: every entry belongs to root/root"
  fi

  # What the package installs, taken out of it.
  local root=$work/root
  mkdir -p "$root"
  if ! dpkg-deb -x "$deb" "$root"; then
    fail "deb: dpkg-deb -x failed"
    return
  fi
  if [ -f "$root/usr/share/man/man1/venlox.1.gz" ]; then
    gzip -dc "$root/usr/share/man/man1/venlox.1.gz" | cmp -s - "$source_dir/docs/venlox.1" &&
      pass "deb: the page is docs/venlox.1, compressed" ||
      fail "deb: the packaged page is not docs/venlox.1"
    check_page_formats "$root/usr/share/man/man1/venlox.1.gz" "deb: venlox.1.gz"
  fi
  cmp -s "$root/usr/share/doc/venlox/README.md" "$source_dir/README.md" &&
    pass "deb: the README is the repository's README.md" ||
    fail "deb: the packaged README differs from README.md"
  if [ -x "$root/usr/bin/venlox" ]; then
    if command -v file >/dev/null 2>&1 && file "$root/usr/bin/venlox" | grep -q 'not stripped'; then
      fail "deb: usr/bin/venlox is not stripped"
    fi
    check_quotes_sample "$root/usr/bin/venlox" "deb: usr/bin/venlox"
  else
    fail "deb: no executable usr/bin/venlox after dpkg-deb -x"
  fi
}

case $mode in
  install) check_install_tree ;;
  deb) check_deb ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
