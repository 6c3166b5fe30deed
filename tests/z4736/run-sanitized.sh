#!/bin/bash
# Builds the driver library and its tests with ThreadSanitizer, then with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the library's
# tests in each. Exits non-zero on any failure.
#
# usage: run-sanitized.sh [TSAN_BUILD_DIR [ASAN_BUILD_DIR]]
# (default: build/tsan and build/asan under the source tree)
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tsan_dir="${1:-$src/build/tsan}"
asan_dir="${2:-$src/build/asan}"
jobs="$(nproc)"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

run() {
    local sanitizer="$1" dir="$2"
    echo "== $sanitizer: $dir"
    cmake -S "$src" -B "$dir" -DCORVANE_LIBRARY_ONLY=ON -DCORVANE_SANITIZE="$sanitizer" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j "$jobs" --target \
        z4736_calls_test z4736_sending_test z4736_concurrency_test z4736_trace_tools_test \
        z4736_unload_test z4736_grid_test z4736_bus_model_test z4736_bus_scenarios_test \
        z4736_socketcan_link_test z4736_socketcan_netlink_test z4736_netlink_load_helper z4736_netlink_stub \
        z4736_trace_exit_helper \
        z4736_trace_targets_test z4736_trace_target_helper z4736_exit_race_test z4736_exit_race_helper \
        z4736_trace_stop_test z4736_trace_stop_helper z4736_trace_format_test z4736_trace_pcapng_test \
        z4736_socketcan_ledger_test
    ctest --test-dir "$dir" -L z4736 -j "$jobs" --output-on-failure
}

status=0
run thread "$tsan_dir" || status=1
run address "$asan_dir" || status=1
if [ "$status" -ne 0 ]; then
    echo "run-sanitized.sh: FAILED" >&2
fi
exit "$status"
