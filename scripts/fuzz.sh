#!/usr/bin/env bash
# Fuzzes the readers of outside data: builds the libFuzzer targets with clang (ASan+UBSan)
# in build-fuzz and runs each for SECONDS (default 60), one after the other.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (targets: the names in fuzz/corpus; default all)
# Each target starts from its seed corpus (fuzz/corpus/NAME) and keeps what it finds in a
# working copy (build-fuzz/corpus/NAME), so a later run goes on from there; crashing inputs
# land in build-fuzz/crashes/NAME. One line per target: executions (and per second), coverage,
# crashes.
# The exit status is 1 when any target crashed.
# Inputs are scheduled by how fast they run as well as by what they find
# (-entropic_scale_per_exec_time): a show of 100 000 slides or a picture of the whole
# size cap is still kept and mutated, only less often than inputs that run a hundred
# times faster. The runs are then no longer repeatable with -seed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
for t in "${targets[@]}"; do
  [[ -d fuzz/corpus/$t ]] || { echo "fuzz.sh: unknown target '$t' (see fuzz/corpus)" >&2; exit 2; }
done

scripts/setup.sh --tests
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_FUZZ=ON \
  -DKEL_SANITIZE=ON -DKEL_TESTS=OFF -DKEL_BENCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
crashed=0
for t in "${targets[@]}"; do
  work=$build/corpus/$t crashes=$build/crashes/$t log=$build/fuzz-$t.log
  mkdir -p "$work" "$crashes"
  set +e
  "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -max_len=1048576 \
    -rss_limit_mb=4096 -timeout=10 -entropic_scale_per_exec_time=1 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$crashes" -type f | wc -l)
  [[ $rc -ne 0 || $found -gt 0 ]] && crashed=1
  printf '%-24s %10s executions (%6s a second)  coverage %6s  crashes %s%s\n' "$t" "${runs:-?}" \
    "$([[ -n $runs ]] && echo $((runs / (seconds > 0 ? seconds : 1))) || echo '?')" "${cov:-?}" "$found" \
    "$([[ $rc -ne 0 ]] && echo "  (exit $rc, see $log)")"
done
exit $crashed
