# The ARM64 wheels of tools/wheels (sourced by it after common.sh, with $dist, $tools,
# the packaging environment, and $sdist set; not run on its own).
# Each wheel is cross-built from the sdist with the toolchain of tools/cross-test
# (aarch64-linux-gnu-g++ and Debian's arm64 multiarch libraries, so the C library and
# C++ runtime it links against are Debian 12's), tagged for its interpreter, repaired
# by auditwheel with the arm64 libdeflate copied in, then installed under emulation by
# pip into a fresh environment of that interpreter, which decides for itself that the
# tag fits, and the whole suite runs there once at the level the emulated processor
# gets. Running the suite at every NEON level and forced scalar is tools/cross-test's
# job; this proves the files people install. A wheel reaches dist/ only once its suite
# has passed.
# Interpreters: Debian 12's arm64 CPython 3.11 (its multiarch libpython behind the
# launcher of tools/cross/python.c), and 3.14 and 3.15 from the arm64 Debian unstable
# root of tools/roots, run from outside it by qemu with the root as its library prefix.

# Builds, repairs and installs one interpreter's wheel; all output goes to its log.
#   aarch64_build VERSION PYTHON [ROOT]
# PYTHON is the emulated interpreter's script from arm64_python, ROOT the arm64 root
# it comes from (none for Debian 12's 3.11, whose headers are the machine's).
aarch64_build() {
    local version=$1 python=$2 rootfs=${3:-}
    local work=$dist/work-aarch64-$version
    local tag=cp${version/./}
    rm -rf "$work"
    mkdir -p "$work"
    local include=/usr/include/python$version
    local emulate=()
    if [ -n "$rootfs" ]; then
        # The interpreter's headers alone, not the rest of the root's /usr/include:
        # the newer C library's would ask for symbol versions Debian 12 lacks.
        include=$(root_headers "$rootfs" "$version") || return 1
        emulate=(QEMU_LD_PREFIX="$rootfs")
    fi
    echo "--- cross-building from $(basename "$sdist") for $python"
    # The build runs on the packaging environment's interpreter; the tag, the module's
    # suffix and CMake's view of Python (the emulated interpreter, under CMP0190 run
    # through the toolchain's emulator) are the target's.
    env "${emulate[@]}" MORLIX_CRC32_BACKEND=libdeflate \
        SETUPTOOLS_EXT_SUFFIX=".cpython-${version/./}-aarch64-linux-gnu.so" \
        "$tools/bin/python" -m pip wheel -q --no-deps --no-build-isolation \
        --config-settings=build-dir="$root/build/wheel-aarch64-py$version" \
        --config-settings=wheel.tags="$tag-$tag-linux_aarch64" \
        "--config-settings=cmake.args=-DCMAKE_TOOLCHAIN_FILE=$root/tools/cross/aarch64.cmake;-DCMAKE_POLICY_DEFAULT_CMP0190=NEW;-DPython_EXECUTABLE=$python-aarch64;-DPython_INCLUDE_DIR=$include" \
        --wheel-dir "$work/raw" "$sdist" || return 1

    echo "--- repairing"
    # auditwheel takes the policy from the library's machine (its --plat names only the
    # host's); it finds the arm64 libdeflate on the multiarch path of ld.so.conf.
    PATH="$tools/bin:$PATH" "$tools/bin/auditwheel" repair --wheel-dir "$work/repaired" \
        "$work"/raw/morlix-*.whl || return 1
    local wheel
    wheel=$(ls "$work"/repaired/morlix-*-"$tag"-*.whl) || return 1
    "$tools/bin/auditwheel" show "$wheel" || return 1
    case $(basename "$wheel") in
        *-"$tag"-"$tag"-*manylinux_2_17_aarch64*.whl) ;;
        *) echo "auditwheel gave $(basename "$wheel"), not manylinux_2_17_aarch64"; return 1 ;;
    esac

    echo "--- installing $(basename "$wheel") into a fresh environment, emulated"
    local venv=$work/venv
    "$python" -m venv --without-pip "$venv" || return 1
    # pip runs from its own wheel (fetched by the host, see aarch64_wheels) and installs
    # itself, the wheel and the test's pure-Python requirements, binary packages only.
    # mypy and pyright are left out: their tests check the stub file, the same in every
    # wheel, and the x86-64 wheels' suites run them; here they would take minutes.
    local pip_wheel
    pip_wheel=$(ls "$dist"/work-aarch64-pip/pip-*.whl) || return 1
    "$venv/bin/python" "$pip_wheel/pip" install -q --only-binary :all: pip "$wheel" \
        pytest pytest-xdist hypothesis 2>&1 | { grep -v "^WARNING: Location '" || true; }
    [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
}

# The suite against one installed wheel, under emulation, in an empty environment with
# a PATH of a few programs (aarch64_wheels), none of them a compiler.
aarch64_test() {
    local version=$1
    local venv=$dist/work-aarch64-$version/venv
    local run=(env -i HOME="$HOME" LANG=C.UTF-8 TMPDIR="${TMPDIR:-/tmp}" MORLIX_EMULATED=1
               MORLIX_CRC32_BACKEND=libdeflate PATH="$venv/bin:$dist/work-aarch64-clean-bin")
    # The files of libdeflate mapped into the emulated process (qemu shows the process
    # its own maps).
    local mapped
    mapped=$("${run[@]}" python -c 'import morlix
print("level:", morlix.__dispatch__["isa"])
print(*sorted({line.split()[-1] for line in open("/proc/self/maps") if "libdeflate" in line}))') \
        || return 1
    echo "$mapped"
    if ! grep -E '^[^ ]*/morlix\.libs/libdeflate[^/ ]*$' <<<"$mapped" >/dev/null; then
        echo "libdeflate does not come from the wheel's morlix.libs"
        return 1
    fi
    # tools/cross-test runs the whole suite under emulation on a build of the same
    # sources by the same toolchain for 3.11; for .ci/run (MORLIX_WHEEL_MATRIX=ci)
    # that wheel runs it less the every-level comparisons and the inputs beyond 4 GiB,
    # and the others, whose interpreters run the whole suite natively and take three
    # times as long emulated from their root, the package, the README's examples
    # and every function's arguments.
    local selected=()
    if [ "${MORLIX_WHEEL_MATRIX:-}" = ci ] && [ "$version" = 3.11 ]; then
        selected=(--ignore=test_dispatch.py --ignore=test_models.py -k "not beyond_4gib" .)
    elif [ "${MORLIX_WHEEL_MATRIX:-}" = ci ]; then
        selected=(test_package.py test_readme.py test_arguments.py)
    fi
    [ ${#selected[@]} -gt 0 ] || selected=(.)
    run_tests "${run[@]}" python -- "${selected[@]}" || return 1
}

# All ARM64 wheels: the interpreters, then each built, installed and tested (the
# suites side by side: each is one emulated process at a time), logs in
# dist/logs/aarch64-VERSION.log; appends to the caller's summary and returns non-zero
# if any failed.
aarch64_wheels() {
    ensure_arm64_packages || return 1
    local bin=$dist/work-aarch64-bin
    # Each interpreter and the root it comes from (none: the machine's own multiarch).
    local versions=(3.11) roots=("") rootfs
    rootfs=$(ensure_root arm64) || return 1
    # qemu -L looks every path up in the root first: the empty folder that root_exec
    # mounts the project on would hide the project from the emulated interpreters.
    if [ -d "$rootfs$root" ]; then rmdir -p --ignore-fail-on-non-empty "$rootfs$root" || return 1; fi
    versions+=(3.14 3.15)
    roots+=("$rootfs" "$rootfs")
    # pip for the emulated environments: the host fetches its wheel once per run.
    "$tools/bin/python" -m pip download -q --no-deps --only-binary :all: \
        -d "$dist/work-aarch64-pip" pip 2>&1 | { grep -v "^WARNING: Location '" || true; } >&2
    [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
    # The programs the suite may run. No ldd: the host's reads no arm64 library, and
    # readelf (also binutils, no compiler) tells the tests the libraries it needs.
    local tool found
    mkdir -p "$dist/work-aarch64-clean-bin"
    for tool in sh bash env nm readelf uname; do
        found=$(command -v "$tool" || true)
        [ -n "$found" ] && ln -sf "$found" "$dist/work-aarch64-clean-bin/$tool"
    done

    local i version log python pids=() failed=0
    for i in "${!versions[@]}"; do
        version=${versions[$i]}
        python=$(arm64_python "$bin" "$version" ${roots[$i]:+"${roots[$i]}"}) || return 1
        echo "=== aarch64 $version: building, then testing under emulation, log in dist/logs/aarch64-$version.log"
        (aarch64_build "$version" "$python" ${roots[$i]:+"${roots[$i]}"} \
            && echo "=== testing the installed wheel" && aarch64_test "$version") \
            >"$dist/logs/aarch64-$version.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!versions[@]}"; do
        version=${versions[$i]}
        log=$dist/logs/aarch64-$version.log
        if wait "${pids[$i]}"; then
            cp "$dist"/work-aarch64-"$version"/repaired/morlix-*.whl "$dist/"
            summary+=("aarch64 $version: passed: $(grep -E '[0-9]+ (passed|failed)' "$log" | tail -n 1 | tr -d '=' | sed 's/^ *//')")
        else
            failed=1
            summary+=("aarch64 $version: FAILED, no wheel shipped (dist/logs/aarch64-$version.log)")
            echo "=== aarch64 $version failed; the end of its log:"
            tail -n 40 "$log"
        fi
    done
    return $failed
}
