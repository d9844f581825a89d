#!/bin/bash
# Sets everything up and starts Tomewright on the bundled sample book.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/stage/bin/tomewright -n "Sample" "$PWD/samples/SampleBook" "$@"
