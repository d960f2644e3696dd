# Shared by the project's scripts: finds a CPython 3.13 or newer and keeps
# the project's virtual environment (.venv) made with it.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv="$repo_root/.venv"
module_build="$repo_root/build/wheel"  # the build of the module that install_module installs

is_recent_python() {
    "$1" -c 'import sys; sys.exit(not (sys.implementation.name == "cpython" and sys.version_info >= (3, 13)))' \
        >/dev/null 2>&1
}

find_python() {
    local candidates=()
    local name
    for name in python3.15 python3.14 python3.13 python3; do
        command -v "$name" >/dev/null 2>&1 && candidates+=("$(command -v "$name")")
    done
    local pyenv_root=""
    command -v pyenv >/dev/null 2>&1 && pyenv_root=$(pyenv root 2>/dev/null)
    local root
    for root in "$pyenv_root" "$HOME/.pyenv" /root/.pyenv; do
        [ -n "$root" ] || continue
        candidates+=($(ls -d "$root"/versions/3.*/bin/python3 2>/dev/null | sort -rV))
    done
    local candidate
    for candidate in "${candidates[@]}"; do
        if is_recent_python "$candidate"; then
            echo "$candidate"
            return 0
        fi
    done
    echo "No CPython 3.13 or newer found (looked on PATH and in pyenv's versions)." >&2
    return 1
}

# Makes .venv with a 3.13+ interpreter, unless it already has one.
ensure_venv() {
    if [ -x "$venv/bin/python" ] && is_recent_python "$venv/bin/python"; then
        return 0
    fi
    local python
    python=$(find_python) || return 1
    echo "Making $venv with $python"
    rm -rf "$venv" "$module_build"  # a build folder names the interpreter it was configured for
    "$python" -m venv "$venv"
    "$venv/bin/python" -m pip install --quiet --upgrade pip
}

# Installs into .venv what building the module takes (the build backend,
# CMake and Ninja) and the tools named, when they are missing.
install_tools() {
    "$venv/bin/python" -m pip install --quiet scikit-build-core cmake ninja "$@"
}

# The tools the tests need besides.
install_test_tools() {
    install_tools pytest numpy ipykernel jupyter_client
}

# Installs the working tree into .venv; `install_module --warnings-as-errors`
# fails the build on any warning, as the checks want it (a user's example
# run does not). The build folder is kept from one install to the next (so
# no build isolation), so an install compiles again only what changed since
# the last one.
install_module() {
    local warnings_as_errors=OFF
    [ "${1:-}" = --warnings-as-errors ] && warnings_as_errors=ON
    "$venv/bin/python" -m pip install --quiet --force-reinstall --no-deps --no-build-isolation \
        --config-settings=build-dir="$module_build" \
        --config-settings=cmake.define.PELLACOR_WARNINGS_AS_ERRORS=$warnings_as_errors "$repo_root"
}

# Installs Debian packages, when run as root where apt-get is; false, and
# nothing installed, otherwise.
install_debian_packages() {
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || return 1
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" </dev/null >/dev/null
}

# Configures the build folder DIR of the repository with Ninja, warnings as
# errors and the CMake options given, then builds the targets named after
# "--", or everything:
#   cmake_build <dir> <cmake options...> [-- <targets...>]
cmake_build() {
    local dir=$1 options=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    [ $# = 0 ] || { shift; targets=(--target "$@"); }
    cmake -S "$repo_root" -B "$dir" -G Ninja -DPELLACOR_WARNINGS_AS_ERRORS=ON ${options[@]+"${options[@]}"} >/dev/null
    cmake --build "$dir" ${targets[@]+"${targets[@]}"}
}

# Builds the stub writer pellacor_stubgen (no Python needed) into
# build/stubgen, as the suite does, and prints its path.
build_stubgen() {
    (PATH="$venv/bin:$PATH"; command -v cmake && command -v ninja) >/dev/null || install_tools
    local dir="$repo_root/build/stubgen"
    PATH="$venv/bin:$PATH" cmake_build "$dir" -DCMAKE_BUILD_TYPE=Release -DPELLACOR_BUILD_MODULE=OFF \
        -- pellacor_stubgen >/dev/null
    echo "$dir/pellacor_stubgen"
}
