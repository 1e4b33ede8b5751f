#!/usr/bin/env bash
# Runs the whole test suite: unit tests, the platform, engine and processor
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the platform's
# and the engine's thread tests, every processor test and the editor's window
# stress test under ThreadSanitizer, the fuzz targets for a bounded time, and
# every benchmark briefly.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing

failed=0
stage() { echo; echo "== $*"; }
summary="$QTX_BUILD/test-summary.log"
mkdir -p "$QTX_BUILD"; : > "$summary"
# ctest with its closing line kept for the final count.
run_ctest() { ctest "$@" 2>&1 | tee -a "$summary"; return "${PIPESTATUS[0]}"; }

# Sanitizer builds: light optimisation and line tables only, for build time.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

stage "build and unit tests"
qtx_configure "$QTX_BUILD/release"
qtx_build "$QTX_BUILD/release"
(cd "$QTX_BUILD/release" && run_ctest --output-on-failure -j "$QTX_JOBS") || failed=1

stage "platform, engine and processor tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Built with clang, which also builds the fuzz targets (run below) in this
# configuration; a build folder of another compiler starts afresh.
grep -qs '^CMAKE_CXX_COMPILER:.*clang' "$QTX_BUILD/asan/CMakeCache.txt" || rm -rf "$QTX_BUILD/asan"
CC=clang CXX=clang++ qtx_configure "$QTX_BUILD/asan" "${sanitizer_flags[@]}" -DQTX_SANITIZE=address,undefined \
    -DQTX_BUILD_PLUGIN=ON -DQTX_BUILD_BENCH=OFF -DQTX_BUILD_TOOLS=OFF -DQTX_SANITIZE_FRAMEWORK=OFF -DQTX_BUILD_FUZZ=ON
qtx_build "$QTX_BUILD/asan" --target platform_tests engine_tests processor_tests qtx_fuzz_targets
(cd "$QTX_BUILD/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --output-on-failure -j "$QTX_JOBS" -L 'platform|engine|processor') || failed=1

stage "thread tests under ThreadSanitizer"
qtx_configure "$QTX_BUILD/tsan" "${sanitizer_flags[@]}" -DQTX_SANITIZE=thread \
    -DQTX_BUILD_BENCH=OFF -DQTX_BUILD_TOOLS=OFF
qtx_build "$QTX_BUILD/tsan" --target platform_tests engine_tests processor_tests editor_window_tests
(cd "$QTX_BUILD/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest --output-on-failure -j "$QTX_JOBS" -L 'platform|engine' -R 'Thread|Concurren|Stream') || failed=1
(cd "$QTX_BUILD/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest --output-on-failure -j "$QTX_JOBS" -L processor) || failed=1
# The editor opened and closed in a real window while loads run and audio
# renders on other threads.
(cd "$QTX_BUILD/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    xvfb-run -a -s "-screen 0 1280x1024x24" tests/editor_window_tests \
    --gtest_filter='GuiEditorWindow.ClosedAndReopenedAHundredTimesWhileLoadingAndRendering') || failed=1

stage "fuzz targets (bounded runs)"
# Built in the address and undefined-behaviour configuration; corpora, logs
# and crashing inputs go to their own folder.
mkdir -p "$QTX_BUILD/fuzz"
for target in "$QTX_BUILD"/asan/tools/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$QTX_BUILD/fuzz/corpus/$name"
    log="$QTX_BUILD/fuzz/$name.log"
    mkdir -p "$corpus"
    "$target" --write-seeds "$corpus" >/dev/null 2>&1 || true
    fuzz_failed=0
    # A crashing input is kept beside the log, not in the working folder.
    "$target" -runs="${QTX_FUZZ_RUNS:-20000}" -max_total_time="${QTX_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$QTX_BUILD/fuzz/$name-" "$corpus" >"$log" 2>&1 || fuzz_failed=1
    # Executions, speed and the last coverage line, for the log (a run that
    # stopped early has no final figures, or no coverage line at all).
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    coverage=$(sed -n '/^#[0-9][0-9]*.*cov: /{s/ *MS: .*//;p}' "$log" | tail -1)
    [ -n "$executions" ] || executions=$(echo "$coverage" | sed -n 's/^#\([0-9]*\).*/\1/p')
    echo "$name: ${executions:-?} executions, ${speed:-?} exec/s; last: ${coverage:-no coverage line}" \
        | tee -a "$summary"
    [ "$fuzz_failed" -eq 0 ] || { tail -40 "$log"; failed=1; }
done

stage "benchmarks (brief)"
"$QTX_BUILD/release/bench/engine_bench" --benchmark_min_time=0.01 || failed=1
"$QTX_BUILD/release/bench/host_bench" --benchmark_min_time=0.01 || failed=1
"$QTX_BUILD/release/bench/editor_bench" --benchmark_min_time=0.01 || failed=1
# The editor open in a window against closed: on a virtual display.
xvfb-run -a -s "-screen 0 1280x1024x24" "$QTX_BUILD/release/bench/editor_host_bench" --brief || failed=1

passed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$summary" \
    | awk '{ p += $1 - $2; f += $2 } END { print p + 0, f + 0 }')
set -- $passed
[ $failed -ne 0 ] && [ "$2" -eq 0 ] && set -- "$1" 1   # a stage failed outside ctest
echo
echo "Summary: $1 passed, $2 failed"
exit $failed
