#!/usr/bin/env bash
# Checks pellacor's type stubs (the package pellacor-stubs) as pip installs
# them, with mypy and pyright (pyright runs on node, which is installed from
# Debian when missing and run as root):
#   - both pass, strict, on the README's Use code and on
#     tests/typecheck/api_usage.py, which uses every part of the API and is
#     then run against a loopback peer;
#   - both report exactly the errors that tests/typecheck/wrong_calls.py
#     expects, each under its own code;
#   - tests/typecheck/stubtest.py finds no difference between the stubs and
#     the module, and finds each difference planted in a copy of them;
#   - the installed stubs are what tools/stubgen.cpp writes from the command
#     table now.
#
#   bash scripts/typecheck.sh              install the working tree into .venv first
#   bash scripts/typecheck.sh --installed  check the pellacor in .venv as it is
#                                          (scripts/test.sh has just installed it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

case "${1:-}" in
    '') install=1 ;;
    --installed) install=0 ;;
    *) echo "usage: $0 [--installed]" >&2; exit 2 ;;
esac

if ! command -v node >/dev/null && ! install_debian_packages nodejs; then
    echo "node is missing (pyright runs on it): install Debian's nodejs (as root) and run again." >&2
    exit 1
fi

ensure_venv
install_tools mypy pyright
[ "$install" = 0 ] || install_module --warnings-as-errors
PATH="$venv/bin:$PATH"
python="$venv/bin/python"
installed_stubs=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')/pellacor-stubs

work="$repo_root/build/typecheck"
mkdir -p "$work"
export MYPY_CACHE_DIR="$work/mypy-cache"
export MYPYPATH="$repo_root/tests"  # api_usage.py takes the module's messages from tests/messages.py
export PYRIGHT_PYTHON_IGNORE_WARNINGS=1  # no asking PyPI for a newer pyright
stubgen=$(build_stubgen)

typed="$repo_root/tests/typecheck"
readme_use="$work/readme_use.py"
"$python" "$repo_root/tests/readme.py" code Use >"$readme_use"
checked=("$readme_use" "$typed/api_usage.py" "$typed/wrong_calls.py")

passed=0
failed=0
check() {  # check <what> <command...>
    local what=$1
    shift
    echo "== $what"
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failed=$((failed + 1))
    fi
}

stubs_are_current() {
    rm -rf "$work/stubs"
    "$stubgen" "$work/stubs" && diff -r "$work/stubs" "$installed_stubs" || {
        echo "the stubs in $installed_stubs are not those of the working tree:" \
            "run scripts/typecheck.sh without --installed" >&2
        return 1
    }
}

# Its standard error holds the report of the fatal error that it provokes.
api_usage_runs() {
    "$python" "$typed/api_usage.py" 2>"$work/api_usage.err" || {
        cat "$work/api_usage.err" >&2
        return 1
    }
}

check "installed stubs are those of the command table" stubs_are_current
check "mypy --strict: the README's Use code, api_usage.py, wrong_calls.py" \
    mypy --strict --warn-unused-ignores "${checked[@]}"
check "pyright (strict): the same three" \
    pyright -p "$typed/pyrightconfig.json" --pythonpath "$python" "${checked[@]}"
check "api_usage.py runs" api_usage_runs
check "stubtest: the stubs against the module" "$python" "$typed/stubtest.py"
check "stubtest finds planted differences" "$python" "$typed/stubtest.py" --planted

echo "typecheck: $passed passed, $failed failed"
[ "$failed" = 0 ]
