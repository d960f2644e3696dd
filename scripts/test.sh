#!/usr/bin/env bash
# Installs what the tests need, builds pellacor with warnings as errors, and
# runs the C++ unit tests of the core, the Python test suite (the memcheck
# session included) and the checks of the type stubs (scripts/typecheck.sh).
# Extra arguments go to pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Debian's packages: GoogleTest for the unit tests, valgrind for the memcheck
# test, which is skipped without it.
missing=()
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v valgrind >/dev/null || missing+=(valgrind)
if [ ${#missing[@]} -gt 0 ] && ! install_debian_packages "${missing[@]}"; then
    if [ ! -f /usr/include/gtest/gtest.h ]; then
        echo "GoogleTest is missing: install Debian's libgtest-dev (as root) and run again." >&2
        exit 1
    else
        echo "valgrind is missing: the memcheck test will be skipped (install Debian's valgrind as root)." >&2
    fi
fi

ensure_venv
install_test_tools
"$venv/bin/python" -m pip install --quiet --force-reinstall --no-deps \
    --config-settings=cmake.define.PELLACOR_WARNINGS_AS_ERRORS=ON "$repo_root"

core_build="$repo_root/build/core-tests"
PATH="$venv/bin:$PATH"
cmake -S "$repo_root" -B "$core_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DPELLACOR_BUILD_MODULE=OFF -DPELLACOR_BUILD_TESTS=ON -DPELLACOR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$core_build"
ctest --test-dir "$core_build" --output-on-failure --no-tests=error -j "$(nproc)"

cd "$repo_root"
"$venv/bin/python" -m pytest -q tests "$@"

bash "$repo_root/scripts/typecheck.sh" --installed
