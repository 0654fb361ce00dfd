# Shared by the tools: finding interpreters, system packages and per-interpreter
# virtual environments under the project. Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The processors a tool may keep busy: MORLIX_CORES, or all that this process may
# run on. .ci/run gives each of the steps it runs side by side its share.
cores() {
    local n=${MORLIX_CORES:-}
    [ -n "$n" ] || n=$(nproc 2>/dev/null || echo 2)
    echo "$n"
}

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
    echo "installing Debian packages: ${missing[*]}"
    apt_get update -qq && apt_get install -y -qq "${missing[@]}" >/dev/null
}

# apt-get as root (through sudo where needed), one at a time: the steps of .ci/run
# run side by side, and each installs what it needs. Waits for another dpkg too.
apt_get() {
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    ${sudo[@]+"${sudo[@]}"} flock "${TMPDIR:-/tmp}/morlix-apt.lock" \
        env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Python 3.9 first, then every newer CPython found; PYTHON overrides the
# search. Fails without Python 3.9, unless called with --any (then it fails only
# when no supported CPython is found). With --roots, a 3.14 or 3.15 this machine
# lacks is the one of this processor's Debian unstable root, made if missing
# (root_python, below).
find_pythons() {
    if [ -n "${PYTHON:-}" ]; then
        echo "$PYTHON"
        return
    fi
    local need_39=1 roots=0
    while [ $# -gt 0 ]; do
        case "$1" in
            --any) need_39=0 ;;
            --roots) roots=1 ;;
        esac
        shift
    done
    local base
    base=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
    local found=0
    for minor in 9 10 11 12 13 14 15; do
        local candidate=""
        for dir in "$base"/versions/3."$minor".*; do
            [ -x "$dir/bin/python3.$minor" ] && candidate="$dir/bin/python3.$minor"
        done
        [ -z "$candidate" ] && candidate=$(command -v "python3.$minor" || true)
        if [ -z "$candidate" ] && [ "$roots" = 1 ] && [ "$minor" -ge 14 ]; then
            candidate=$(root_python "$minor") || return 1
        fi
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

# Runs an interpreter, or a program of a virtual environment, where it works: a
# root's interpreter (root_python) and everything in an environment made by one
# (marked by the file .morlix-root naming the root) run inside that root.
py_exec() {
    local program=$1
    shift
    local marker
    marker=$(dirname "$(dirname "$program")")/.morlix-root
    if [ -f "$marker" ]; then
        root_exec "$(cat "$marker")" "$program" "$@"
    else
        "$program" "$@"
    fi
}

# Makes a virtual environment with an interpreter (unless one is there), marked
# for py_exec when the interpreter is a root's.
make_venv() {
    local python=$1 venv=$2
    shift 2
    [ -f "$venv/pyvenv.cfg" ] && [ -e "$venv/bin/python" -o -L "$venv/bin/python" ] && return 0
    py_exec "$python" -m venv "$@" "$venv" >&2 || return 1
    local in_root
    in_root=$(python_root "$python")
    if [ -n "$in_root" ]; then echo "$in_root" >"$venv/.morlix-root"; else rm -f "$venv/.morlix-root"; fi
}

# pip install into a virtual environment, its messages on stderr without the
# warnings about index locations this machine's pip configuration names but lacks.
pip_install() {
    local venv=$1
    shift
    py_exec "$venv/bin/python" -m pip install -q "$@" 2>&1 | { grep -v "^WARNING: Location '" || true; } >&2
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
# prints the environment's python (run it with py_exec). Extra arguments go to pip
# when installing morlix.
# MORLIX_BUILD_SUFFIX names a build variant with its own environment and build tree.
# MORLIX_CXX names the C++ compiler (clang++, clang++-16, g++-12, ...; CMake's choice,
# normally g++, without it); a named one gets its own environment and build tree too,
# suffixed with its name, so that no build tree ever mixes two compilers.
prepare_venv() {
    local python=$1
    shift
    local version
    version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])') || return 1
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
    make_venv "$python" "$venv" || return 1
    pip_install "$venv" --upgrade pip || return 1
    pip_install "$venv" "scikit-build-core>=0.11" cmake ninja pytest pytest-xdist hypothesis || return 1
    pip_install "$venv" --no-build-isolation \
        --config-settings=build-dir="$root/build/py$version$suffix" \
        ${compiler[@]+"${compiler[@]}"} "$@" "$root" || return 1
    echo "$venv/bin/python"
}

# Runs pytest from the tests folder, so that only the installed module can be
# imported:  run_tests COMMAND ... -- PYTEST ARGUMENTS
# COMMAND starts the interpreter (an env prefix is fine). With MORLIX_TEST_JOBS=N
# above 1 the tests run on N processes (pytest-xdist, which the environment must
# have); the tests of one xdist_group (such as the writer processes of
# test_changing.py, started once per process that runs them) stay on one process.
run_tests() {
    local command=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        command+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    local parallel=()
    [ "${MORLIX_TEST_JOBS:-1}" -gt 1 ] && parallel=(-n "$MORLIX_TEST_JOBS" --dist loadgroup)
    (cd "$root/tests" && "${command[@]}" -m pytest -q -p no:cacheprovider ${parallel[@]+"${parallel[@]}"} "$@")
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

# ---- Debian unstable roots: interpreters newer than this machine's Debian ships
#
# Debian's unstable suite packages CPython 3.14 and 3.15, built against a newer C
# library than this machine's, so they live in a root of their own under
# build/roots/sid-ARCH, made by debootstrap and reused while its recipe is unchanged
# and it is younger than MORLIX_ROOT_DAYS (30) days. Commands run inside it through
# root_exec, with the project at the same path as outside.

# The Debian packages of the programs that tests/test_interop.py runs morlix against.
interop_packages=(xxd sharutils qprint macutils libarchive-zip-perl rhash
    libconvert-ascii85-perl libconvert-base32-perl)

# What a root holds: the interpreters with their headers and venv, a toolchain that
# builds morlix there, node for pyright, and the interoperability programs.
root_packages=(python3.14-dev python3.14-venv python3.15-dev python3.15-venv
    g++ cmake make libdeflate-dev zlib1g-dev git ca-certificates nodejs
    "${interop_packages[@]}")

# A root of another processor lends only its interpreters, and their headers, to
# programs run from outside it under qemu (tools/wheels' ARM64 wheels): nothing is
# built or tested inside, and every package more is configured under emulation.
foreign_root_packages=(python3.14-dev python3.14-venv python3.15-dev python3.15-venv
    ca-certificates)

# The packages of the root for a Debian architecture.
root_packages_of() {
    if [ "$1" = "$(dpkg --print-architecture)" ]; then
        echo "${root_packages[*]}"
    else
        echo "${foreign_root_packages[*]}"
    fi
}

# The Debian mirror this machine's apt uses (MORLIX_DEBIAN_MIRROR overrides it).
debian_mirror() {
    if [ -n "${MORLIX_DEBIAN_MIRROR:-}" ]; then
        echo "$MORLIX_DEBIAN_MIRROR"
        return
    fi
    local uri
    uri=$({ sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null
            sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' \
                /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
          } | tr ' ' '\n' | grep -E '/debian/?$' | head -n 1)
    echo "${uri:-http://deb.debian.org/debian}"
}

# The name qemu gives a Debian architecture's processor, for a foreign root.
qemu_name() {
    case "$1" in
        arm64) echo aarch64 ;;
        armhf|armel) echo arm ;;
        ppc64el) echo ppc64le ;;
        *) echo "$1" ;;
    esac
}

# debootstrap, chroot and the mounts need them.
need_root_privileges() {
    [ "$(id -u)" -eq 0 ] && return 0
    echo "a Debian unstable root (for CPython 3.14 and 3.15) needs root privileges:" \
         "run as root, or name other interpreters with PYTHON=" >&2
    return 1
}

# True when DIR is a finished root made from RECIPE and not yet too old.
root_current() {
    local dir=$1 recipe=$2
    [ "$(cat "$dir/.morlix-root" 2>/dev/null)" = "$recipe" ] || return 1
    [ -n "$(find "$dir/.morlix-root" -mtime -"${MORLIX_ROOT_DAYS:-30}" 2>/dev/null)" ]
}

# Makes the root for a Debian architecture (default: this machine's) unless a
# current one is there, and prints its folder. Safe to call from several runs at
# once: they wait for each other's making, and a half-made root is never used.
ensure_root() {
    local arch=${1:-$(dpkg --print-architecture)}
    local dir=$root/build/roots/sid-$arch
    local packages
    packages=$(root_packages_of "$arch")
    local recipe="debian sid $arch: $packages"
    need_root_privileges || return 1
    mkdir -p "$root/build/roots" || return 1
    (
        flock 9
        root_current "$dir" "$recipe" && exit 0
        # shellcheck disable=SC2086 # package names are words
        make_root "$arch" "$dir" "$recipe" $packages
    ) 9>"$dir.lock" >&2 || return 1
    echo "$dir"
}

#   make_root ARCH DIR RECIPE PACKAGE...
make_root() {
    local arch=$1 dir=$2 recipe=$3
    shift 3
    local new=$dir.new log=$dir.log
    local foreign=() qemu=""
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        foreign=(--foreign)
        qemu=$(qemu_name "$arch")
        ensure_apt_packages qemu-user || return 1
    fi
    ensure_apt_packages debootstrap || return 1
    # Mounts into a root are only ever made in a mount namespace of their own (here
    # debootstrap's, later root_exec's), never in this one, so none outlives its
    # command and removing a root cannot reach through one.
    rm -rf --one-file-system "$new" || return 1
    local mirror
    mirror=$(debian_mirror)
    echo "making a Debian unstable root for $arch in $dir from $mirror (a few minutes; log in $log)"
    if ! unshare --mount --propagation private -- debootstrap --variant=minbase --arch "$arch" "${foreign[@]}" \
            --include="$(IFS=,; echo "$*")" sid "$new" "$mirror" >"$log" 2>&1; then
        tail -n 30 "$log"
        return 1
    fi
    if [ -n "$qemu" ]; then
        unpack_foreign_root "$new" "$qemu" >>"$log" 2>&1 || { tail -n 30 "$log"; return 1; }
    fi
    # pip inside reaches the package index as it does outside.
    cp /etc/ssl/certs/ca-certificates.crt "$new/etc/ssl/certs/ca-certificates.crt" || return 1
    [ -f /etc/pip.conf ] && { cp /etc/pip.conf "$new/etc/pip.conf" || return 1; }
    cp -L /etc/resolv.conf "$new/etc/resolv.conf" || return 1
    echo "$recipe" >"$new/.morlix-root"
    rm -rf --one-file-system "$dir" && mv "$new" "$dir"
}

# Finishes a foreign root after debootstrap's first stage, which fetched every package
# and unpacked the essential ones. Nothing in it is ever run but the interpreters,
# from outside under qemu with the root as their library prefix, so it needs the
# packages' files and not their configuration: each package is unpacked by this
# machine's dpkg-deb, where debootstrap's second stage would configure them all under
# emulation, five times slower. What configuring would have done that the
# interpreters need is compiling their standard libraries: without it every
# emulated start compiles what it imports again, seconds each time.
#   unpack_foreign_root DIR QEMU
unpack_foreign_root() {
    local dir=$1 qemu=$2 deb python pid pids=() status=0
    for deb in "$dir"/var/cache/apt/archives/*.deb; do
        dpkg-deb -x "$deb" "$dir" || return 1
    done
    rm -rf "$dir"/debootstrap "$dir"/var/cache/apt/archives/*.deb
    # The paths compiled into the files are the root's own (-s, -p), as in a
    # configured root.
    for python in "$dir"/usr/bin/python3.[0-9]*; do
        [[ $python =~ /python3\.[0-9]+$ ]] || continue
        QEMU_LD_PREFIX=$dir "qemu-$qemu" "$python" -m compileall -q -s "$dir" -p / \
            -x '/(test|idlelib|tkinter|turtledemo)/' "$dir/usr/lib/$(basename "$python")" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    return $status
}

# Runs a command inside a root, in the current folder (the project is mounted at the
# same path inside). /proc, /dev, /sys and the project are bind-mounted in a mount
# namespace of the command's own, so they are gone as soon as it ends, however it
# ends, and several commands can use one root at once.
root_exec() {
    local dir=$1
    shift
    need_root_privileges || return 1
    # shellcheck disable=SC2016 # expanded by the inner shells
    TMPDIR=/tmp PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        unshare --mount --propagation private -- /bin/sh -ec '
        dir=$1 project=$2 cwd=$3
        shift 3
        mount --bind /proc "$dir/proc"
        mount --rbind /dev "$dir/dev"
        mount --rbind /sys "$dir/sys"
        mkdir -p "$dir$project"
        mount --bind "$project" "$dir$project"
        exec chroot "$dir" /bin/sh -c "cd \"\$0\" 2>/dev/null || cd /; exec \"\$@\"" "$cwd" "$@"
    ' sh "$dir" "$root" "$PWD" "$@"
}

# The interpreter python3.MINOR of this processor's root, as a program that runs it
# there (build/roots/bin/python3.MINOR); prints its path. Makes the root if needed.
root_python() {
    local minor=$1 dir
    dir=$(ensure_root) || return 1
    if [ ! -x "$dir/usr/bin/python3.$minor" ]; then
        echo "the root $dir has no python3.$minor" >&2
        return 1
    fi
    local program=$root/build/roots/bin/python3.$minor
    local text
    text=$(printf '#!/bin/sh\n# CPython 3.%s of the Debian unstable root %s, run inside it.\nexec "%s" run /usr/bin/python3.%s "$@"\n' \
        "$minor" "$dir" "$root/tools/roots" "$minor")
    # Renamed into place: another run may be starting the program meanwhile.
    if [ "$(cat "$program" 2>/dev/null)" != "$text" ]; then
        mkdir -p "$(dirname "$program")" && echo "$text" >"$program.$$" && chmod +x "$program.$$" \
            && mv -f "$program.$$" "$program" || return 1
    fi
    echo "$program"
}

# The root that an interpreter of root_python runs in, or nothing for any other.
python_root() {
    case "$1" in
        "$root"/build/roots/bin/*) echo "$root/build/roots/sid-$(dpkg --print-architecture)" ;;
    esac
}

# A copy of a root interpreter's C headers for a compiler outside the root, the
# multiarch pyconfig.h in place of the one that includes it by the root's
# include path; prints the folder, which holds Python.h.
#   root_headers ROOT VERSION
root_headers() {
    local dir=$1 version=$2
    local config
    config=$(ls "$dir"/usr/include/*/python"$version"/pyconfig.h 2>/dev/null | head -n 1)
    if [ ! -f "$dir/usr/include/python$version/Python.h" ] || [ -z "$config" ]; then
        echo "no headers of python$version in $dir" >&2
        return 1
    fi
    local out=$root/build/roots/include/$(basename "$dir")/python$version
    rm -rf "$out" && mkdir -p "$out" && cp -a "$dir/usr/include/python$version/." "$out/" \
        && cp "$config" "$out/pyconfig.h" || return 1
    echo "$out"
}

# The cross compiler, qemu and Debian's arm64 (multiarch) CPython 3.11, C++ runtime,
# zlib and libdeflate beside the machine's own, for the tools that build for ARM64.
ensure_arm64_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo dpkg --add-architecture arm64
        # A new architecture needs its package lists even when nothing else is missing.
        apt_get update -qq
    fi
    ensure_apt_packages g++-aarch64-linux-gnu qemu-user libpython3.11-dev:arm64 \
        libpython3.11-stdlib:arm64 libdeflate-dev:arm64 zlib1g-dev:arm64 libstdc++6:arm64 "$@"
}

# A script that runs an arm64 CPython under user-mode emulation, for the tools that
# test morlix on ARM64:  arm64_python DIR VERSION [ROOT]  writes DIR/pythonVERSION and
# prints its path; DIR/pythonVERSION-aarch64 is the emulated program itself (CMake runs
# it through qemu). Without ROOT the interpreter is Debian's multiarch libpython for
# arm64, which comes without an interpreter program, behind the main() of
# tools/cross/python.c; with ROOT it is that root's own /usr/bin/pythonVERSION, its C
# library and modules found in the root through qemu's -L (QEMU_LD_PREFIX=ROOT for
# running the program itself). qemu's -0 makes the script the program's argv[0], so
# sys.executable is the script, a virtual environment made from it runs emulated, and
# so do the child interpreters that tests start. qemu is named by its full path: the
# wheel tests run with a PATH of a few programs.
arm64_python() {
    local dir=$1 version=$2 rootfs=${3:-}
    local qemu program=$1/python$2-aarch64 prefix=()
    qemu=$(command -v qemu-aarch64) || { echo "qemu-aarch64 is missing" >&2; return 1; }
    mkdir -p "$dir"
    rm -f "$program"
    if [ -z "$rootfs" ]; then
        aarch64-linux-gnu-gcc -O2 -I/usr/include/python"$version" \
            -I/usr/include/aarch64-linux-gnu/python"$version" "$root/tools/cross/python.c" \
            -o "$program" -L/usr/lib/aarch64-linux-gnu -lpython"$version" || return 1
    else
        [ -x "$rootfs/usr/bin/python$version" ] || { echo "no python$version in $rootfs" >&2; return 1; }
        ln -s "$rootfs/usr/bin/python$version" "$program"
        prefix=(-L "$rootfs")
    fi
    cat >"$dir/python$version" <<SCRIPT
#!/bin/sh
exec $qemu ${prefix[*]} -0 "\$0" "$program" "\$@"
SCRIPT
    chmod +x "$dir/python$version"
    echo "$dir/python$version"
}
