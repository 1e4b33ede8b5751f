#!/usr/bin/env bash
# Runs the whole test suite: unit tests, the engine tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the thread tests under ThreadSanitizer, the
# fuzz targets for a bounded time, and every benchmark briefly.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing

failed=0
stage() { echo; echo "== $*"; }
summary="$QTX_BUILD/test-summary.log"
mkdir -p "$QTX_BUILD"; : > "$summary"
# ctest with its closing line kept for the final count.
run_ctest() { ctest "$@" 2>&1 | tee -a "$summary"; return "${PIPESTATUS[0]}"; }

stage "build and unit tests"
qtx_configure "$QTX_BUILD/release"
qtx_build "$QTX_BUILD/release"
(cd "$QTX_BUILD/release" && run_ctest --output-on-failure -j "$QTX_JOBS") || failed=1

stage "engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
qtx_configure "$QTX_BUILD/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTX_SANITIZE=address,undefined \
    -DQTX_BUILD_PLUGIN=OFF -DQTX_BUILD_BENCH=OFF -DQTX_BUILD_TOOLS=OFF
qtx_build "$QTX_BUILD/asan" --target engine_tests
(cd "$QTX_BUILD/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --output-on-failure -j "$QTX_JOBS" -L engine) || failed=1

stage "thread tests under ThreadSanitizer"
qtx_configure "$QTX_BUILD/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTX_SANITIZE=thread \
    -DQTX_BUILD_BENCH=OFF -DQTX_BUILD_TOOLS=OFF
qtx_build "$QTX_BUILD/tsan" --target engine_tests processor_tests
(cd "$QTX_BUILD/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest --output-on-failure -j "$QTX_JOBS" -L 'engine|processor' -R 'Thread|Concurren|Stream') || failed=1

stage "fuzz targets (bounded runs)"
CC=clang CXX=clang++ qtx_configure "$QTX_BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQTX_BUILD_FUZZ=ON -DQTX_SANITIZE=address,undefined -DQTX_BUILD_PLUGIN=OFF \
    -DQTX_BUILD_TESTS=OFF -DQTX_BUILD_BENCH=OFF -DQTX_BUILD_TOOLS=OFF
qtx_build "$QTX_BUILD/fuzz"
for target in "$QTX_BUILD"/fuzz/tools/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$QTX_BUILD/fuzz/corpus/$name"
    mkdir -p "$corpus"
    "$target" --write-seeds "$corpus" >/dev/null 2>&1 || true
    echo "$name"
    "$target" -runs="${QTX_FUZZ_RUNS:-20000}" -max_total_time="${QTX_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
        "$corpus" >"$QTX_BUILD/fuzz/$name.log" 2>&1 || { tail -40 "$QTX_BUILD/fuzz/$name.log"; failed=1; }
done

stage "benchmarks (brief)"
"$QTX_BUILD/release/bench/engine_bench" --benchmark_min_time=0.01 || failed=1

passed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$summary" \
    | awk '{ p += $1 - $2; f += $2 } END { print p + 0, f + 0 }')
set -- $passed
[ $failed -ne 0 ] && [ "$2" -eq 0 ] && set -- "$1" 1   # a stage failed outside ctest
echo
echo "Summary: $1 passed, $2 failed"
exit $failed
