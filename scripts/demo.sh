#!/usr/bin/env bash
# The station's main job. Until the station window lands it builds what exists and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
./build/bin/vidstation
