#!/bin/bash
# Sets everything up and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export LANG=en_US.UTF-8
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY ftp_proxy FTP_PROXY

log=build/ctest-summary.log
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 | tee "$log" || status=$?

# Further stages (sanitizer and fuzz runs) live in scripts/test.d, in name order.
stages_failed=0
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  if ! bash "$stage"; then
    echo "== $(basename "$stage") FAILED"
    stages_failed=$((stages_failed + 1))
  fi
done

# One closing line over everything: the test programs and the stages.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
total=${total:-0}
failed=${failed:-0}
stages=$(ls scripts/test.d/*.sh 2>/dev/null | wc -l)
echo "tests: $((total - failed + stages - stages_failed)) passed, $((failed + stages_failed)) failed"
if [ "$status" -ne 0 ] || [ "$stages_failed" -ne 0 ] || [ "$total" -eq 0 ]; then
  exit 1
fi
