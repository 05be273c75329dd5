#!/usr/bin/env bash
# Set up, build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test; then
# build the threaded suites with ThreadSanitizer and run them again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
top=$PWD
build=${KEL_TEST_BUILD:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON -DKEL_BENCH=OFF >/dev/null
cmake --build "$build"
# intercept_tls_get_addr=0: the leak checker's tracking of dynamic TLS misreads glibc's
# blocks when one happens to start where an old glibc header would end; it then scans a
# wild range and dies at exit ("Tracer caught signal 11") in a test that passed, depending
# only on the memory layout. The loaded libraries' dynamic TLS is then not a root of the
# leak scan; the heap, the stacks and static TLS still are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# System libraries' own leaks (SDL's X11 driver leaves a D-Bus buffer) are not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The suites of code that runs on several threads, under ThreadSanitizer: a data race or a
# lock-order inversion of ours fails the run (tests/tsan.supp names only the GL driver).
tsan=${KEL_TSAN_BUILD:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEL_TSAN=ON -DKEL_BENCH=OFF >/dev/null
cmake --build "$tsan" --target threaded_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$top/tests/tsan.supp:second_deadlock_stack=1} \
  ctest --test-dir "$tsan" -L threads --output-on-failure -j"$(nproc)"
