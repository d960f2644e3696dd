#!/usr/bin/env bash
# Runs the C++ unit tests and the whole Python suite with the module built
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the unit tests
# (reader threads and sender included) under ThreadSanitizer. Needs
# GoogleTest (scripts/test.sh installs it); extra arguments go to pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
install_test_tools
PATH="$venv/bin:$PATH"

build() {  # build <dir> <sanitizers> <cmake options...>
    local dir=$1 sanitizers=$2
    shift 2
    cmake -S "$repo_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLACOR_WARNINGS_AS_ERRORS=ON \
        -DPELLACOR_SANITIZE="$sanitizers" "$@" >/dev/null
    cmake --build "$dir"
}

asan_build="$repo_root/build/asan"
build "$asan_build" address,undefined -DPELLACOR_BUILD_TESTS=ON -DPython_EXECUTABLE="$venv/bin/python"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir "$asan_build" --output-on-failure --no-tests=error -j "$(nproc)"

# The interpreter is not instrumented: the runtime is preloaded, and leaks
# are left to the leak tests (CPython keeps much of its memory until exit).
libasan=$(g++ -print-file-name=libasan.so)
(
    cd "$repo_root"
    LD_PRELOAD="$libasan" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH="$asan_build" \
        "$venv/bin/python" -m pytest -q -p no:cacheprovider tests "$@"
)

tsan_build="$repo_root/build/tsan"
build "$tsan_build" thread -DPELLACOR_BUILD_TESTS=ON -DPELLACOR_BUILD_MODULE=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan_build" --output-on-failure --no-tests=error -j "$(nproc)"
