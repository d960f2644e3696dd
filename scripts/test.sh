#!/usr/bin/env bash
# Installs what the tests need, builds pellacor with warnings as errors, and
# runs its tests:
#
#   bash scripts/test.sh [ARGS]           everything: the C++ unit tests of the
#                                         core, the Python suite (the memcheck
#                                         session included) and the checks of
#                                         the type stubs (scripts/typecheck.sh);
#                                         CI runs this
#   bash scripts/test.sh --python [ARGS]  the Python suite alone
#   bash scripts/test.sh --cpp            the C++ unit tests alone
#
# ARGS go to pytest. The builds are kept in build/ (the module's in
# build/wheel), so a run compiles only what changed since the last one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

run_cpp=1
run_python=1
case "${1:-}" in
    --python) run_cpp=0; shift ;;
    --cpp) run_python=0; shift
        [ $# = 0 ] || { echo "usage: $0 --cpp (it takes no pytest arguments)" >&2; exit 2; } ;;
esac

# Debian's packages: GoogleTest for the unit tests, valgrind for the memcheck
# test, which is skipped without it.
missing=()
[ "$run_cpp" = 0 ] || [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ "$run_python" = 0 ] || command -v valgrind >/dev/null || missing+=(valgrind)
if [ ${#missing[@]} -gt 0 ] && ! install_debian_packages "${missing[@]}"; then
    if [ "$run_cpp" = 1 ] && [ ! -f /usr/include/gtest/gtest.h ]; then
        echo "GoogleTest is missing: install Debian's libgtest-dev (as root) and run again." >&2
        exit 1
    elif [ "$run_python" = 1 ]; then
        echo "valgrind is missing: the memcheck test will be skipped (install Debian's valgrind as root)." >&2
    fi
fi

ensure_venv
install_test_tools
PATH="$venv/bin:$PATH"

if [ "$run_cpp" = 1 ]; then
    core_build="$repo_root/build/core-tests"
    cmake_build "$core_build" -DCMAKE_BUILD_TYPE=Debug -DPELLACOR_BUILD_MODULE=OFF -DPELLACOR_BUILD_TESTS=ON
    ctest --test-dir "$core_build" --output-on-failure --no-tests=error -j "$(nproc)"
fi

if [ "$run_python" = 1 ]; then
    install_module --warnings-as-errors
    cd "$repo_root"
    "$venv/bin/python" -m pytest -q tests "$@"
fi

if [ "$run_cpp" = 1 ] && [ "$run_python" = 1 ]; then
    bash "$repo_root/scripts/typecheck.sh" --installed
fi
