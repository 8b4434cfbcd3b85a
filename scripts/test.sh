#!/usr/bin/env bash
# Builds and runs every test: a Release build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure fails the run.
#   scripts/test.sh            both builds
#   scripts/test.sh release    the Release build only
#   scripts/test.sh sanitize   the sanitizer build only
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
which=${1:-all}

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
}

if [[ $which == all || $which == release ]]; then
  build_and_test build/release -DCMAKE_BUILD_TYPE=Release
fi
if [[ $which == all || $which == sanitize ]]; then
  build_and_test build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECONBENCH_SANITIZE=ON \
    -DRECONBENCH_BUILD_BENCHMARKS=OFF
fi
