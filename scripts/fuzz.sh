#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and runs each over its corpus for a
# bounded time: scripts/fuzz.sh [seconds per harness, default 60].
#
# The libFuzzer harnesses of the core (render, address, line_reader), and
# python_surface: atheris on the module's Python surface, with the module
# built by clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage instrumentation (build/fuzz-python), and clang's ASan runtime and
# libFuzzer preloaded into the interpreter; the harness stops unless it
# imported that build.
#
# New corpus units go to build/fuzz/corpus, crashing inputs to
# build/fuzz/artifacts; the summary says how to replay one. Exits non-zero
# when any harness has a finding.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:-60}
case "$seconds" in
    '' | *[!0-9]*) echo "usage: $0 [seconds per harness]" >&2; exit 2 ;;
esac

# clang 19 and its runtimes (libFuzzer, AddressSanitizer), from Debian bookworm.
llvm=/usr/lib/llvm-19
runtimes="$llvm/lib/clang/19/lib/linux"
packages=(clang-19 libclang-rt-19-dev)
if { [ ! -x "$llvm/bin/clang++" ] || [ ! -f "$runtimes/libclang_rt.fuzzer-x86_64.a" ] ||
     [ ! -f "$runtimes/libclang_rt.asan-x86_64.so" ]; } && ! install_debian_packages "${packages[@]}"; then
    echo "clang 19 with libFuzzer is missing: install Debian's ${packages[*]} (as root) and run again." >&2
    exit 1
fi

ensure_venv
# pytest: the Python harness takes its leak check from the tests.
install_tools pytest atheris==3.1.0
PATH="$venv/bin:$PATH"

build="$repo_root/build/fuzz"
harnesses=(render address line_reader)
cmake_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$llvm/bin/clang++" \
    -DPELLACOR_BUILD_MODULE=OFF -DPELLACOR_BUILD_FUZZERS=ON -- "${harnesses[@]/#/fuzz_}"

# The module for the Python harness. Atheris's own preload library carries an
# older ASan runtime than clang 19 instruments for, so the runtime is clang's,
# with its libFuzzer made a shared library; that one comes first, so that its
# coverage callbacks win over the runtime's empty ones.
python_build="$repo_root/build/fuzz-python"
cmake_build "$python_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$llvm/bin/clang++" \
    -DPELLACOR_SANITIZE=fuzzer-no-link,address,undefined -DPython_EXECUTABLE="$venv/bin/python" -- pellacor
libfuzzer="$python_build/libfuzzer.so"
if [ ! -f "$libfuzzer" ] || [ "$runtimes/libclang_rt.fuzzer_no_main-x86_64.a" -nt "$libfuzzer" ]; then
    "$llvm/bin/clang++" -shared -o "$libfuzzer" \
        -Wl,--whole-archive "$runtimes/libclang_rt.fuzzer_no_main-x86_64.a" -Wl,--no-whole-archive
fi
python_environment=(
    LD_PRELOAD="$libfuzzer:$runtimes/libclang_rt.asan-x86_64.so"
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0  # CPython keeps memory till exit; the runtime is second
    PYTHONMALLOC=pymalloc_debug  # freed Python objects are poisoned
    PYTHONPATH="$python_build"
    PELLACOR_FUZZ_BUILD="$python_build"  # the harness refuses any other module
)
harnesses+=(python_surface)

# The longest input each harness is given, how long one may take and the
# memory the process may hold (an input of the Python harness runs up to
# eight calls, in an interpreter, under the sanitizers).
declare -A max_len=([render]=1024 [address]=128 [line_reader]=4096 [python_surface]=512)
declare -A timeout=([render]=10 [address]=10 [line_reader]=10 [python_surface]=30)
declare -A rss_limit=([render]=2048 [address]=2048 [line_reader]=2048 [python_surface]=4096)

export UBSAN_OPTIONS=print_stacktrace=1
summary=()
failed=0
total_runs=0
for harness in "${harnesses[@]}"; do
    scratch="$build/corpus/$harness"
    artifacts="$build/artifacts/$harness"
    log="$build/$harness.log"
    mkdir -p "$scratch" "$artifacts"
    # The scratch corpus comes first: libFuzzer writes new units there only.
    corpora=("$scratch" "$repo_root/fuzz/corpus/$harness")
    [ -d "$repo_root/fuzz/regressions/$harness" ] && corpora+=("$repo_root/fuzz/regressions/$harness")
    options=(-max_total_time="$seconds" -timeout="${timeout[$harness]}" -rss_limit_mb="${rss_limit[$harness]}"
             -max_len="${max_len[$harness]}" -artifact_prefix="$artifacts/" -print_final_stats=1)
    [ -f "$repo_root/fuzz/$harness.dict" ] && options+=(-dict="$repo_root/fuzz/$harness.dict")
    if [ "$harness" = python_surface ]; then
        command=(env "${python_environment[@]}" "$venv/bin/python" "$repo_root/fuzz/python_surface_fuzzer.py")
        # Descriptors 1 and 2 of the process, where the reader threads,
        # print_details and the reports of fatal errors write, go to
        # /dev/null; libFuzzer and the sanitizers keep a copy of 2. The value
        # profile keeps an input that brings the operands of a comparison in
        # the module closer, so that integers in the middle of a range that
        # the module treats apart are found too; in the core's harnesses,
        # whose comparisons hardly depend on values, it only slows them.
        options+=(-close_fd_mask=3 -use_value_profile=1)
    else
        command=("$build/fuzz/fuzz_$harness")
    fi

    echo "== $harness for ${seconds}s (log: $log)"
    status=0
    "${command[@]}" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    # A run that died without its statistics: its last status line.
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$log" | tail -n 1)
    total_runs=$((total_runs + ${runs:-0}))
    if [ "$status" = 0 ]; then
        summary+=("$harness: ${runs:-0} executions, 0 findings")
    else
        failed=$((failed + 1))
        if [ "${runs:-0}" = 0 ]; then  # it did not start: the Python harness refuses a module not instrumented
            summary+=("$harness: did not run (exit $status; see $log)")
        else
            summary+=("$harness: ${runs:-0} executions, a finding (exit $status; replay: ${command[*]} $artifacts/<file>)")
        fi
        grep -E -m 5 'INVARIANT BROKEN|ERROR: |runtime error|SUMMARY' "$log" >&2 || tail -n 20 "$log" >&2
    fi
done

echo
printf '%s\n' "${summary[@]}"
echo "fuzz: ${#harnesses[@]} harnesses, $total_runs executions, $failed with findings"
[ "$failed" = 0 ]
