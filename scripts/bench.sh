#!/usr/bin/env bash
# Runs pellacor's benchmarks (bench/run.py) and prints their report.
#
#   bash scripts/bench.sh              the full report, with targets (about 50 s
#                                      on 8 cores)
#   bash scripts/bench.sh --quick      every benchmark once with tiny counts, no
#                                      target checked (about a second, for CI)
#   bash scripts/bench.sh --reinstall  install the working tree into .venv first
#
# Other arguments go to bench/run.py (--only build send reader import memory
# floor, --rounds N). The interpreter is the project's .venv (made by scripts/test.sh);
# the repository is installed into it when pellacor is not importable there.
# Without a .venv, a CPython 3.13+ that has pellacor installed is used, or
# else the .venv is made. The C floors (bench/reader_floor.c, bench/floor/)
# are built into build/ first. The exit status is 0 whatever the figures
# say, and non-zero only when a benchmark fails to run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

reinstall=0
args=()
for arg in "$@"; do
    if [ "$arg" = --reinstall ]; then
        reinstall=1
    else
        args+=("$arg")
    fi
done

has_pellacor() {
    (cd / && "$1" -c 'import pellacor') >/dev/null 2>&1
}

install_into_venv() {
    echo "Installing $repo_root into $venv" >&2
    install_tools
    install_module
}

python=""
if [ -x "$venv/bin/python" ] && is_recent_python "$venv/bin/python"; then
    python="$venv/bin/python"
elif [ "$reinstall" = 0 ] && candidate=$(find_python 2>/dev/null) && has_pellacor "$candidate"; then
    python="$candidate"
else
    ensure_venv
    python="$venv/bin/python"
fi
if [ "$python" = "$venv/bin/python" ] && { [ "$reinstall" = 1 ] || ! has_pellacor "$python"; }; then
    install_into_venv
fi

# A module installed before the last change to the sources measures old code.
module=$(cd / && "$python" -c 'import pellacor; print(pellacor.__file__)')
newer=$(find "$repo_root/src" "$repo_root/cmake" "$repo_root/CMakeLists.txt" "$repo_root/pyproject.toml" \
    -newer "$module" -type f 2>/dev/null | head -n 1)
if [ -n "$newer" ]; then
    echo "note: $module is older than ${newer#"$repo_root"/}; run scripts/bench.sh --reinstall" \
        "to measure the working tree" >&2
fi

# The floors that pellacor is measured against: C extensions written by
# hand for the benchmark alone (the plain-C reader of the reader figure, the
# two commands of figure 6), built against the same interpreter's headers
# when their source is newer, and never installed.
build_floor() {  # <source> <module name> <folder>
    local source="$repo_root/$1" out="$repo_root/$3"
    local include suffix
    include=$("$python" -c 'import sysconfig; print(sysconfig.get_path("include"))')
    suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
    local library="$out/$2$suffix"
    [ -f "$library" ] && [ "$library" -nt "$source" ] && return 0
    mkdir -p "$out"
    "${CC:-cc}" -std=c11 -O3 -DNDEBUG -fPIC -shared -pthread -Wall -Wextra -Werror \
        -I"$include" "$source" -o "$library"
}
build_floor bench/reader_floor.c reader_floor build/bench
export PELLACOR_READER_FLOOR="$repo_root/build/bench"
build_floor bench/floor/floor.c pellacor_floor build/bench-floor

export PYTHONDONTWRITEBYTECODE=1
exec "$python" "$repo_root/bench/run.py" ${args[@]+"${args[@]}"}
