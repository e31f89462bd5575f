# The one check of what a fresh machine lacks, for the CI scripts and
# bench/run (sourced, from the top of the source tree):
#   install_missing_packages ENTRY...
# An ENTRY is a Debian package, present when dpkg knows it as installed, or
# COMMAND:PACKAGE, present when COMMAND is on the PATH, whoever put it there.
# What is missing is installed in one run of apt-get.
install_missing_packages() {
  local need=() entry
  for entry in "$@"; do
    case $entry in
      *:*) command -v "${entry%%:*}" >/dev/null 2>&1 || need+=("${entry#*:}") ;;
      *) dpkg -s "$entry" >/dev/null 2>&1 || need+=("$entry") ;;
    esac
  done
  if [ "${#need[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
}
