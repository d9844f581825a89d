#!/bin/bash
# The property-list codec and its tests built alone with AddressSanitizer and
# UndefinedBehaviorSanitizer, and run: the malformed-input tests must refuse
# every file without a single report.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-plist-sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_PLIST_ONLY=ON -DTW_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
