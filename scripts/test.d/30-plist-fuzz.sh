#!/bin/bash
# A bounded libFuzzer run (about a minute) of the property-list reader with
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with every property
# list of the test data.  A crash leaves its input in build-plist-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-plist-fuzz
seconds=${PLIST_FUZZ_SECONDS:-60}
mkdir -p "$build/corpus"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Ilib fuzz/PlistFuzz.cpp lib/plist/*.cpp -lpugixml -o "$build/PlistFuzz"
find tests/data/plist -type f \( -name '*.plist' -o -name '*.bplist' \) -exec cp {} "$build/corpus/" \;
# The corpus grows between runs on one machine; CI starts from the seeds.
cd "$build"
# The run's own chatter goes to a file; a failure shows its end.
if ./PlistFuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
     -print_final_stats=1 corpus >fuzz.log 2>&1; then
  grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' fuzz.log
else
  tail -n 60 fuzz.log
  exit 1
fi
