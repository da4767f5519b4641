#!/bin/bash
# Draws the binding page's pictures in docs/ (station-recent.png, station-refused.png) with the
# station's own window, headless: bash scripts/pageshots.sh [BUILD_DIR] (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target pageshot -j 4
QT_QPA_PLATFORM=offscreen "$build/bin/pageshot" "$root/docs"
