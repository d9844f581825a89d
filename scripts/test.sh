#!/bin/bash
# Sets everything up and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export LANG=en_US.UTF-8
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY ftp_proxy FTP_PROXY
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
# Further stages (sanitizer and fuzz runs) live in scripts/test.d, in name order.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  bash "$stage"
done
