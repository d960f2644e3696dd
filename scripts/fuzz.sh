#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the core with clang and runs each over its
# corpus for a bounded time: scripts/fuzz.sh [seconds per harness, default 60].
# New corpus units go to build/fuzz/corpus, crashing inputs to
# build/fuzz/artifacts, where build/fuzz/fuzz/fuzz_<harness> <file> replays
# one. Exits non-zero when any harness crashes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:-60}
case "$seconds" in
    '' | *[!0-9]*) echo "usage: $0 [seconds per harness]" >&2; exit 2 ;;
esac

# clang 19 and its libFuzzer runtime, from Debian bookworm.
llvm=/usr/lib/llvm-19
packages=(clang-19 libclang-rt-19-dev)
if [ ! -x "$llvm/bin/clang++" ] || [ ! -f "$llvm/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" </dev/null >/dev/null
    else
        echo "clang 19 with libFuzzer is missing: install Debian's ${packages[*]} (as root) and run again." >&2
        exit 1
    fi
fi

ensure_venv
"$venv/bin/python" -m pip install --quiet cmake ninja
PATH="$venv/bin:$PATH"

build="$repo_root/build/fuzz"
harnesses=(render address line_reader)
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$llvm/bin/clang++" -DPELLACOR_BUILD_MODULE=OFF -DPELLACOR_BUILD_FUZZERS=ON \
    -DPELLACOR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" --target "${harnesses[@]/#/fuzz_}"

# The longest input each harness is given.
declare -A max_len=([render]=1024 [address]=128 [line_reader]=4096)

export UBSAN_OPTIONS=print_stacktrace=1
summary=()
failed=0
for harness in "${harnesses[@]}"; do
    scratch="$build/corpus/$harness"
    artifacts="$build/artifacts/$harness"
    log="$build/$harness.log"
    mkdir -p "$scratch" "$artifacts"
    # The scratch corpus comes first: libFuzzer writes new units there only.
    corpora=("$scratch" "$repo_root/fuzz/corpus/$harness")
    [ -d "$repo_root/fuzz/regressions/$harness" ] && corpora+=("$repo_root/fuzz/regressions/$harness")
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$harness]}"
             -artifact_prefix="$artifacts/" -print_final_stats=1)
    [ -f "$repo_root/fuzz/$harness.dict" ] && options+=(-dict="$repo_root/fuzz/$harness.dict")

    echo "== fuzz_$harness for ${seconds}s (log: $log)"
    status=0
    "$build/fuzz/fuzz_$harness" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$log" | tail -n 1)
    # A crashed run ends without "Done": take its last status line instead.
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$log" | tail -n 1)
    if [ "$status" = 0 ]; then
        summary+=("$harness: ${runs:-0} executions, 0 crashes")
    else
        failed=$((failed + 1))
        summary+=("$harness: ${runs:-0} executions, crashed (exit $status; replay: $build/fuzz/fuzz_$harness $artifacts/<file>)")
        grep -E -m 5 'INVARIANT BROKEN|ERROR: |runtime error|SUMMARY' "$log" >&2 || tail -n 20 "$log" >&2
    fi
done

echo
printf '%s\n' "${summary[@]}"
echo "fuzz: $(( ${#harnesses[@]} - failed )) passed, $failed failed"
[ "$failed" = 0 ]
