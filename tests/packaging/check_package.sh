#!/usr/bin/env bash
# Checks what a user gets: the installed tree and the Debian package.
#
#   check_package.sh MODE --source DIR --build DIR --cmake CMAKE --cpack CPACK
#
# install:        `cmake --install` into a fresh prefix holds exactly what a
#                 user gets; the page is the one in docs/, formats without a
#                 warning, and the installed binary quotes the sample reply.
# deb:            `cpack -G DEB` builds a plain package; its control fields,
#                 contents and dependencies are checked, and the binary
#                 extracted from it quotes the sample reply.
# debian-build:   `dpkg-buildpackage -us -uc -b` on a copy of the source tree
#                 (its tests left to the suite that runs this) makes
#                 venlox_<version>_<arch>.deb in BUILD/debian-package.
# debian:         that package: its fields and contents, a hardened binary
#                 (hardening-check), the copyright file, the manual page,
#                 the bash completion and the binary's runs.
# lintian:        lintian reports no error and no warning on that package.
#
# Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
# this machine lacks what the mode needs, or inside the package's own build
# (VENLOX_IN_PACKAGE_BUILD), which must not build the package again.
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
case $mode in install | deb | debian-build | debian | lintian) ;; *) mode= ;; esac
if [ -z "$source_dir" ] || [ -z "$build_dir" ] || [ -z "$mode" ]; then
  echo "usage: $0 install|deb|debian-build|debian|lintian --source DIR --build DIR [--cmake CMAKE] [--cpack CPACK]" >&2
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
  need mandoc mandoc
  if out=$(mandoc -Tlint -W warning "$source" 2>&1) && [ -z "$out" ]; then
    pass "$what: mandoc -Tlint is clean"
  else
    fail "$what: mandoc -Tlint: ${out:-exit status not 0}"
  fi
  # Each glyph of the screens renders as itself, under groff and mandoc.
  local glyphs=(▐ ▓ ► ▌ ▒ ╔ ═ ╗ ╚ ╝) renderer rendered glyph missing
  for renderer in "groff -man -Tutf8" "mandoc -Tutf8"; do
    rendered=$($renderer "$source" 2>/dev/null)
    missing=""
    for glyph in "${glyphs[@]}"; do
      grep -qF "$glyph" <<<"$rendered" || missing+=$glyph
    done
    if [ -z "$missing" ]; then
      pass "$what: $renderer renders every glyph of the screens"
    else
      fail "$what: $renderer lacks the glyphs '$missing'"
    fi
  done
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
      local section absent=""
      for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "REPLY FILE" "EXIT STATUS" \
        ENVIRONMENT FILES EXAMPLES "SEE ALSO" COPYRIGHT; do
        grep -qx "$section" <<<"$text" || absent+=" '$section'"
      done
      if [ -z "$absent" ] && grep -q 'Make Sure You SLMR/OLX Includes Message Header' <<<"$text"; then
        pass "$what: man -l renders every section in the $locale locale"
      else
        fail "$what: man -l in the $locale locale rendered no section$absent or no screen text"
      fi
    else
      fail "$what: man -l in the $locale locale: $(cat "$errors")"
    fi
  done
}

# The files of examples/, one a line, each after the given prefix.
example_names() {
  (cd "$source_dir/examples" && find . -type f | sed "s|^\./|$1|" | LC_ALL=C sort)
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
  expected=$(printf '%s\n' bin/venlox share/bash-completion/completions/venlox \
    share/doc/venlox/README.md $(example_names share/doc/venlox/examples/) share/man/man1/venlox.1 |
    LC_ALL=C sort)
  actual=$(files_below "$prefix")
  if [ "$actual" = "$expected" ]; then
    pass "install: the prefix holds exactly the binary, the page, the README, the examples and the completion"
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
  # Read whole first: grep -q leaving a pipe early would fail it under pipefail.
  local dynamic
  dynamic=$(objdump -p "$build_dir/venlox")
  if grep -q 'NEEDED *libc\.so' <<<"$dynamic"; then libraries+=" libc6"; fi
  if grep -q 'NEEDED *libstdc++' <<<"$dynamic"; then libraries+=" libstdc++6"; fi
  if grep -q 'NEEDED *libgcc_s' <<<"$dynamic"; then libraries+=" libgcc-s1"; fi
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
  expected=$(printf '%s\n' ./usr/bin/venlox ./usr/share/bash-completion/completions/venlox \
    ./usr/share/doc/venlox/README.md $(example_names ./usr/share/doc/venlox/examples/) \
    ./usr/share/man/man1/venlox.1.gz | LC_ALL=C sort)
  actual=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] && pass "deb: holds exactly the binary, the compressed page, the README, the examples and the completion" ||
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


package_dir=$build_dir/debian-package

project_version() {
  sed -n 's/^project(venlox VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt"
}

# The Debian package that debian-build made here.
built_debian_package() {
  echo "$package_dir/venlox_$(project_version)_$(dpkg --print-architecture).deb"
}

skip_inside_package_build() {
  if [ -n "${VENLOX_IN_PACKAGE_BUILD:-}" ]; then
    echo "SKIP: this runs inside the package's own build"
    exit 77
  fi
}

need_debian_package() {
  skip_inside_package_build
  local deb
  deb=$(built_debian_package)
  if [ ! -f "$deb" ]; then
    if [ -f "$package_dir/skipped" ]; then
      echo "SKIP: no package was built: $(cat "$package_dir/skipped")"
      exit 77
    fi
    echo "FAIL: no $deb: the packaging.debian_build test makes it" >&2
    exit 1
  fi
}

# The source tree's files as a fresh clone has them, with what is not yet
# committed: git's list where there is one, else everything but build output.
copy_source_tree() {
  local to=$1
  mkdir -p "$to"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' name; do [ -e "$name" ] && printf '%s\0' "$name"; done |
      tar -cf - --null -T -) | tar -xf - -C "$to"
  else
    (cd "$source_dir" && tar -cf - --exclude='./build*' --exclude='./obj-*' --exclude=./.git \
      --exclude=./debian/venlox --exclude=./debian/.debhelper .) | tar -xf - -C "$to"
  fi
}

build_debian_package() {
  skip_inside_package_build
  rm -rf "$package_dir"
  mkdir -p "$package_dir"
  local tool
  for tool in dpkg-buildpackage dh; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "no $tool (packages dpkg-dev, debhelper)" >"$package_dir/skipped"
      echo "SKIP: $(cat "$package_dir/skipped")"
      exit 77
    fi
  done
  local tree=$package_dir/venlox
  copy_source_tree "$tree"
  # The suite running this test is the package's test run; inside the
  # package build it would run again, and build this package once more.
  local jobs
  jobs=$(($(nproc) > 8 ? 8 : $(nproc)))
  if (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -b >"$package_dir/build.log" 2>&1); then
    pass "debian: dpkg-buildpackage -us -uc -b built the package"
  else
    fail "debian: dpkg-buildpackage failed:"$'\n'"$(tail -n 40 "$package_dir/build.log")"
    return
  fi
  local deb
  deb=$(built_debian_package)
  [ -f "$deb" ] && pass "debian: made $(basename "$deb")" ||
    fail "debian: no $(basename "$deb") among: $(ls "$package_dir")"
  rm -rf "$tree"
}

# Completes the words of a command line with the installed completion, as
# bash does at the cursor after the last word; prints one candidate a line.
complete_words() {
  local root=$1
  shift
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    compopt() { :; }  # only a completion that bash itself started may set options
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _venlox venlox "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' "$root/usr/share/bash-completion/completions/venlox" "$@"
}

check_completion() {
  local root=$1 dir
  if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    fail "debian: the completion needs bash-completion installed to be checked"
    return
  fi
  dir=$(mktemp -d "$work/complete.XXXXXX")
  touch "$dir/reply.msg" "$dir/reply.txt" "$dir/other"
  local got
  got=$(cd "$dir" && complete_words "$root" venlox rep | LC_ALL=C sort | tr '\n' ' ')
  [ "$got" = "reply.msg reply.txt " ] && pass "completion: the first word is a file" ||
    fail "completion: 'venlox rep' offered '$got', expected the two reply files"
  got=$(cd "$dir" && complete_words "$root" venlox --v | tr '\n' ' ')
  [ "$got" = "--version " ] && pass "completion: the first word offers --version" ||
    fail "completion: 'venlox --v' offered '$got'"
  got=$(cd "$dir" && complete_words "$root" venlox reply.msg icon | tr '\n' ' ')
  grep -qw iconv <<<"$got" && ! grep -qw reply.msg <<<"$got" &&
    pass "completion: the second word is a command" ||
    fail "completion: 'venlox reply.msg icon' offered '$got', expected iconv"
  if [ -f /usr/share/bash-completion/completions/iconv ]; then
    got=$(cd "$dir" && complete_words "$root" venlox reply.msg iconv --from | tr '\n' ' ')
    grep -q -- '--from-code' <<<"$got" &&
      pass "completion: the command's own words complete as that command's" ||
      fail "completion: 'venlox reply.msg iconv --from' offered '$got', expected --from-code"
  fi
}

check_debian_package() {
  need_debian_package
  local deb version arch
  deb=$(built_debian_package)
  version=$(project_version)
  arch=$(dpkg --print-architecture)
  [ "$(control_field "$deb" Version)" = "$version" ] && pass "debian: Version is $version" ||
    fail "debian: Version is '$(control_field "$deb" Version)', the project's is $version"
  [ "$(control_field "$deb" Section)" = mail ] && pass "debian: Section is mail" ||
    fail "debian: Section is '$(control_field "$deb" Section)'"
  local listing expected actual
  listing=$(dpkg-deb -c "$deb")
  expected=$(printf '%s\n' ./usr/bin/venlox ./usr/share/bash-completion/completions/venlox \
    ./usr/share/doc/venlox/README.md.gz ./usr/share/doc/venlox/changelog.gz \
    ./usr/share/doc/venlox/copyright $(example_names ./usr/share/doc/venlox/examples/) \
    ./usr/share/man/man1/venlox.1.gz | LC_ALL=C sort)
  actual=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] &&
    pass "debian: holds the binary, the page, the README, the changelog, the copyright, the examples and the completion" ||
    fail "debian: holds"$'\n'"$actual"$'\n'"expected"$'\n'"$expected"

  local root=$work/debian-root
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root" || { fail "debian: dpkg-deb -x failed"; return; }
  local binary=$root/usr/bin/venlox
  if [ ! -x "$binary" ]; then
    fail "debian: no executable usr/bin/venlox"
    return
  fi

  local depends library
  depends=$(control_field "$deb" Depends)
  # Every shared library the binary loads is a dependency of the package.
  local needed=libc6 dynamic
  dynamic=$(objdump -p "$binary")
  grep -Eq 'NEEDED +libstdc\+\+\.so' <<<"$dynamic" && needed+=" libstdc++6"
  grep -Eq 'NEEDED +libgcc_s\.so' <<<"$dynamic" && needed+=" libgcc-s1"
  for library in $needed; do
    if grep -Eq "(^|, )${library//+/\\+} \(>= [0-9][^)]*\)(,|$)" <<<"$depends"; then
      pass "debian: depends on $library with a version"
    else
      fail "debian: Depends '$depends' lacks '$library (>= version)'"
    fi
  done

  need hardening-check devscripts
  local report feature
  report=$(hardening-check "$binary" 2>&1 || true)
  for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"; do
    if grep -q "^ $feature: yes" <<<"$report"; then
      pass "debian: hardening-check: $feature: yes"
    else
      fail "debian: hardening-check: $(grep "^ $feature:" <<<"$report" || echo "$feature: not reported")"
    fi
  done
  if grep -Eq 'NEEDED +libc\.so' <<<"$dynamic"; then
    pass "debian: the binary loads the system's C library"
  else
    fail "debian: the binary does not load libc.so"
  fi

  local copyright=$root/usr/share/doc/venlox/copyright
  if grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
     grep -qx 'License: Expat' "$copyright" && grep -qx 'Copyright: 2026 the venlox authors' "$copyright" &&
     diff <(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | tr -s ' \n' ' ') \
          <(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ \.$//; s/^ //' | tr -s ' \n' ' ') >/dev/null; then
    pass "debian: the copyright file gives LICENSE as Expat, machine-readable"
  else
    fail "debian: the copyright file is not the DEP-5 form of LICENSE"
  fi
  [[ "$(gzip -dc "$root/usr/share/doc/venlox/changelog.gz")" == "venlox ($version) "* ]] &&
    pass "debian: the changelog opens with version $version" ||
    fail "debian: the changelog does not open with version $version"

  local out
  out=$("$binary" --version) && [ "$out" = "venlox $version" ] &&
    pass "debian: venlox --version prints 'venlox $version'" ||
    fail "debian: venlox --version printed '$out'"
  check_quotes_sample "$binary" "debian: usr/bin/venlox"
  check_page_formats "$root/usr/share/man/man1/venlox.1.gz" "debian: venlox.1.gz"
  check_completion "$root"
}

check_lintian() {
  need_debian_package
  if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIP: no lintian on this machine"
    exit 77
  fi
  local deb report
  deb=$(built_debian_package)
  # lintian leaves its cache files in TMPDIR: the scratch directory takes them.
  report=$(TMPDIR=$work lintian --fail-on none "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  if grep -Eq '^[EW]: ' <<<"$report"; then
    fail "lintian: errors or warnings:"$'\n'"$report"
  else
    pass "lintian: no error and no warning on $(basename "$deb")${report:+ ($report)}"
  fi
}

case $mode in
  install) check_install_tree ;;
  deb) check_deb ;;
  debian-build) build_debian_package ;;
  debian) check_debian_package ;;
  lintian) check_lintian ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
