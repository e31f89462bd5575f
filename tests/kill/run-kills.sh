#!/usr/bin/env bash
# Kills the tool during a rewrite as many times as asked, at system-call stops
# and after delays, with SIGKILL and with SIGTERM, and checks after each kill
# that the reply is exactly the old or exactly the new one.
#
#   tests/kill/run-kills.sh [kills per case, default 1000] [build directory]
#
# The build directory (default build-kills) is configured and built first.
set -euo pipefail
cd "$(dirname "$0")/../.."

kills=${1:-1000}
build=${2:-build-kills}
case $kills in
  '' | *[!0-9]*) echo "usage: $0 [kills per case] [build directory]" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target venlox venlox_program_tests >/dev/null
VENLOX_KILLS=$kills "$build/tests/venlox_program_tests" --gtest_filter='Kills/KillAtAnyMoment.*'
