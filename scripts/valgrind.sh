#!/usr/bin/env bash
# Runs a short session of the module (tests/valgrind/session.py) under
# valgrind's memcheck with PYTHONMALLOC=malloc, prints the summary, and fails
# on any invalid access or use of uninitialised memory, and on any definite
# leak whose allocation went through the module.
#
# By default the module is built with debug information into build/valgrind
# and used from there. With --installed, it is whatever `import pellacor`
# gives (PYTHONPATH is passed on). PYTHON names the interpreter (default: the
# project's .venv). The logs stay in the directory printed at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if ! command -v valgrind >/dev/null && ! install_debian_packages valgrind; then
    echo "valgrind is missing: install Debian's valgrind package (as root) and run again." >&2
    exit 1
fi

if [ -n "${PYTHON:-}" ]; then
    python=$PYTHON
else
    ensure_venv
    python="$venv/bin/python"
fi

module_path=${PYTHONPATH:-}
if [ "${1:-}" != "--installed" ]; then
    PATH="$(dirname "$python"):$PATH"
    command -v cmake >/dev/null && command -v ninja >/dev/null || "$python" -m pip install --quiet cmake ninja
    build_dir="$repo_root/build/valgrind"
    cmake_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$python" >/dev/null
    module_path="$build_dir${module_path:+:$module_path}"
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/pellacor-valgrind.XXXXXX")
module=$(PYTHONPATH="$module_path" "$python" -c 'import pellacor; print(pellacor.__file__ if hasattr(pellacor, "__file__") else "?")')
echo "memcheck on $module"

status=0
PYTHONMALLOC=malloc PYTHONPATH="$module_path" valgrind \
    --tool=memcheck --leak-check=full --show-leak-kinds=definite,possible --errors-for-leak-kinds=definite \
    --num-callers=40 --suppressions="$repo_root/tests/valgrind/python.supp" \
    --xml=yes --xml-file="$logs/memcheck.xml" --log-file="$logs/memcheck.log" \
    "$python" "$repo_root/tests/valgrind/session.py" >"$logs/session.out" 2>"$logs/session.err" || status=$?

if [ "$status" != 0 ] || ! grep -q "^session done$" "$logs/session.err"; then
    echo "the session failed (exit status $status):" >&2
    tail -n 30 "$logs/session.err" "$logs/memcheck.log" >&2
    echo "logs: $logs" >&2
    exit 1
fi
closed=$(grep -c "^Connection closed\.$" "$logs/session.out" || true)
received=$(grep -ac "^Received: " "$logs/session.out" || true)
echo "  session: $received lines received and printed, $closed connections closed by the server"

report_status=0
"$python" "$repo_root/tests/valgrind/report.py" "$logs/memcheck.xml" || report_status=$?
echo "logs: $logs"
exit "$report_status"
