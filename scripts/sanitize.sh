#!/usr/bin/env bash
# Runs the C++ unit tests and the whole Python suite with the module built
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the unit tests
# (reader threads and sender included) under ThreadSanitizer. Needs
# GoogleTest (scripts/test.sh installs it); extra arguments go to pytest.
#
# Every sanitizer report goes to a file of build/sanitizer-reports, not to
# standard error, where pytest's capture or a test that reads a child's
# output would swallow it. The script prints them all when it fails, and
# fails when there is one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
install_test_tools
PATH="$venv/bin:$PATH"

reports="$repo_root/build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
print_reports() {
    local status=$? report
    for report in "$reports"/*; do
        [ -f "$report" ] || continue
        [ "$status" != 0 ] || { echo "sanitize: a sanitizer reported, and no check failed:" >&2; status=1; }
        echo "==== sanitizer report ${report#"$repo_root"/}" >&2
        cat "$report" >&2
    done
    exit "$status"
}
trap print_reports EXIT
asan_options="abort_on_error=1:log_path=$reports/asan"
ubsan_options="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

build() {  # build <dir> <sanitizers> <cmake options...>
    local dir=$1 sanitizers=$2
    shift 2
    cmake_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLACOR_SANITIZE="$sanitizers" "$@"
}

# UBSan's runtime is linked in statically. As a shared library beside ASan's,
# it would write its reports to standard error whatever its log_path says:
# its call that sets the path reaches ASan's copy of the function.
asan_build="$repo_root/build/asan"
build "$asan_build" address,undefined -DPELLACOR_BUILD_TESTS=ON -DPython_EXECUTABLE="$venv/bin/python" \
    -DCMAKE_MODULE_LINKER_FLAGS=-static-libubsan -DCMAKE_EXE_LINKER_FLAGS=-static-libubsan
ASAN_OPTIONS="detect_leaks=1:$asan_options" UBSAN_OPTIONS="$ubsan_options" \
    ctest --test-dir "$asan_build" --output-on-failure --no-tests=error -j "$(nproc)"

# The interpreter is not instrumented: the runtime is preloaded, and leaks
# are left to the leak tests (CPython keeps much of its memory until exit).
libasan=$(g++ -print-file-name=libasan.so)
instrumented_python() {
    (
        cd "$repo_root"
        LD_PRELOAD="$libasan" ASAN_OPTIONS="detect_leaks=0:$asan_options" UBSAN_OPTIONS="$ubsan_options" \
            PYTHONPATH="$asan_build" "$venv/bin/python" "$@"
    )
}

# The suite must test the module built above, and that module must carry
# the sanitizers: with PYTHONPATH gone wrong, the plain module in .venv would
# pass for it. It calls ASan's runtime, and holds UBSan's.
imported=$(instrumented_python -c 'import os, pellacor; print(os.path.realpath(pellacor.__file__))')
if [ "$(dirname "$imported")" != "$(realpath "$asan_build")" ]; then
    echo "sanitize: Python imports $imported, not the module built in ${asan_build#"$repo_root"/}" >&2
    exit 1
fi
symbols=$(nm "$imported")
if ! grep -q ' U __asan_report_' <<<"$symbols" || ! grep -q ' [tT] __ubsan_handle_' <<<"$symbols"; then
    echo "sanitize: $imported is not built with ASan and UBSan's runtime" >&2
    exit 1
fi

instrumented_python -m pytest -q -p no:cacheprovider tests "$@"

tsan_build="$repo_root/build/tsan"
build "$tsan_build" thread -DPELLACOR_BUILD_TESTS=ON -DPELLACOR_BUILD_MODULE=OFF
TSAN_OPTIONS=halt_on_error=1:log_path="$reports/tsan" \
    ctest --test-dir "$tsan_build" --output-on-failure --no-tests=error -j "$(nproc)"
