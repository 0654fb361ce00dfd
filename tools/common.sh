# Shared by the tools: finding interpreters, system packages and per-interpreter
# virtual environments under the project. Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build needs: a C++20 compiler, zlib and libdeflate for CRC-32.
ensure_apt_packages() {
    local missing=()
    local arch
    arch=$(dpkg --print-architecture)
    # Asked with the machine's architecture first: once a foreign one is added, a bare
    # name of a package installed for both is ambiguous to dpkg. A package for every
    # architecture ("all") answers only to its bare name.
    for pkg in g++ zlib1g-dev libdeflate-dev "$@"; do
        dpkg -s "$pkg:$arch" >/dev/null 2>&1 || dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "installing Debian packages: ${missing[*]}"
    $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Python 3.9 first, then every newer CPython found; PYTHON overrides the
# search. Fails without Python 3.9, unless called with --any (then it fails only
# when no supported CPython is found).
find_pythons() {
    if [ -n "${PYTHON:-}" ]; then
        echo "$PYTHON"
        return
    fi
    local need_39=1
    [ "${1:-}" = --any ] && need_39=0
    local base
    base=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
    local found=0
    for minor in 9 10 11 12 13 14 15; do
        local candidate=""
        for dir in "$base"/versions/3."$minor".*; do
            [ -x "$dir/bin/python3.$minor" ] && candidate="$dir/bin/python3.$minor"
        done
        [ -z "$candidate" ] && candidate=$(command -v "python3.$minor" || true)
        if [ -n "$candidate" ]; then
            echo "$candidate"
            found=1
        elif [ "$minor" = 9 ] && [ "$need_39" = 1 ]; then
            echo "Python 3.9 not found (looked under $base/versions and on PATH;" \
                 "PYTHON=/path/to/python names one)" >&2
            return 1
        fi
    done
    [ "$found" = 1 ]
}

# pip install into a virtual environment, its messages on stderr without the
# warnings about index locations this machine's pip configuration names but lacks.
pip_install() {
    local venv=$1
    shift
    "$venv/bin/python" -m pip install -q "$@" 2>&1 | { grep -v "^WARNING: Location '" || true; } >&2
    return "${PIPESTATUS[0]}"
}

# The Debian package of the compiler MORLIX_CXX names (clang++-16 -> clang-16), or
# nothing when that compiler is on PATH or none is named.
cxx_package() {
    local cxx=${MORLIX_CXX:-}
    [ -z "$cxx" ] || command -v "$cxx" >/dev/null 2>&1 && return 0
    case $(basename "$cxx") in
        clang++) echo clang ;;
        clang++-*) echo "clang-${cxx##*clang++-}" ;;
        g++*) basename "$cxx" ;;
        *) echo "the compiler MORLIX_CXX=$cxx names is not on PATH" >&2; return 1 ;;
    esac
}

# The suffix of the environments and build trees of the compiler MORLIX_CXX names.
cxx_suffix() {
    [ -n "${MORLIX_CXX:-}" ] && echo "-$(basename "$MORLIX_CXX")"
    return 0
}

# A virtual environment for one interpreter with morlix built and installed into it;
# prints the environment's python. Extra arguments go to pip when installing morlix.
# MORLIX_BUILD_SUFFIX names a build variant with its own environment and build tree.
# MORLIX_CXX names the C++ compiler (clang++, clang++-16, g++-12, ...; CMake's choice,
# normally g++, without it); a named one gets its own environment and build tree too,
# suffixed with its name, so that no build tree ever mixes two compilers.
prepare_venv() {
    local python=$1
    shift
    local version
    version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    local suffix
    suffix="${MORLIX_BUILD_SUFFIX:-}$(cxx_suffix)"
    local compiler=()
    if [ -n "${MORLIX_CXX:-}" ]; then
        local cxx
        cxx=$(command -v "$MORLIX_CXX") || { echo "no compiler $MORLIX_CXX on PATH" >&2; return 1; }
        compiler=(--config-settings=cmake.define.CMAKE_CXX_COMPILER="$cxx")
    fi
    local venv="$root/.venvs/$version$suffix"
    # Called as the condition of an if, where set -e does not act: every step
    # returns on failure itself, so a failed build never tests an older install.
    if [ ! -x "$venv/bin/python" ]; then
        "$python" -m venv "$venv" >&2 || return 1
    fi
    pip_install "$venv" --upgrade pip || return 1
    pip_install "$venv" "scikit-build-core>=0.11" cmake ninja pytest hypothesis || return 1
    pip_install "$venv" --no-build-isolation \
        --config-settings=build-dir="$root/build/py$version$suffix" \
        ${compiler[@]+"${compiler[@]}"} "$@" "$root" || return 1
    echo "$venv/bin/python"
}

# Configures a CMake build tree of the project's C++ harnesses (no Python module)
# and builds the named targets, or all of them:
#   cmake_build DIR "CONFIGURE OPTIONS" [TARGET ...]
# The compiler flags are the module's, defined once in CMakeLists.txt.
cmake_build() {
    local dir=$1 options=$2
    shift 2
    local cmake=cmake
    if ! cmake --version >/dev/null 2>&1; then
        local venv="$root/.venvs/tools"
        if [ ! -x "$venv/bin/cmake" ]; then
            python3 -m venv "$venv" >&2 && pip_install "$venv" cmake ninja || return 1
        fi
        cmake="$venv/bin/cmake"
        PATH="$venv/bin:$PATH"
    fi
    local generator=()
    command -v ninja >/dev/null 2>&1 && ninja --version >/dev/null 2>&1 && [ ! -f "$dir/Makefile" ] && generator=(-G Ninja)
    # shellcheck disable=SC2086 # the options are words
    "$cmake" -S "$root" -B "$dir" "${generator[@]}" -DMORLIX_MODULE=OFF $options >/dev/null || return 1
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    "$cmake" --build "$dir" -j "${MORLIX_JOBS:-8}" "${targets[@]}" >&2
}
