#!/usr/bin/env bash
# Builds the fuzz targets with Clang (ASan + UBSan + libFuzzer) and runs each one on its seeds and
# whatever it finds, for SECONDS seconds each (default 5; the test command's run). A longer run:
#   bash tests/fuzz/run.sh build-fuzz 600
# Ends with "fuzz: N passed, N failed"; a failing target leaves its input in BUILD_DIR/findings/.
# Without Clang and libFuzzer (Debian: clang, libclang-rt-14-dev) it says so and runs nothing.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${2:-5}
jobs=${STATION_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=(fuzz_frame fuzz_json fuzz_cardframe fuzz_plate fuzz_settings fuzz_csv)

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null || ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "fuzz: no Clang with libFuzzer here, nothing run"
  echo "fuzz: 0 passed, 0 failed"
  exit 0
fi

if ! cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null \
  || ! cmake --build "$build" -j "$jobs" >/dev/null; then
  echo "fuzz: building the targets failed"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # New inputs go to a corpus of the build; the seeds in the tree stay as they are.
  mkdir -p "$build/corpus/$name"
  if "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=70000 \
    -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "tests/fuzz/corpus/$name" \
    >"$build/$name.log" 2>&1; then
    echo "fuzz: $target ok ($(grep -Eo '#[0-9]+' "$build/$name.log" | tail -n 1 | tr -d '#') runs in ${seconds} s)"
    passed=$((passed + 1))
  else
    echo "fuzz: $target FAILED, see $build/$name.log and $build/findings/"
    tail -n 30 "$build/$name.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
