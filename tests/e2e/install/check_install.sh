#!/usr/bin/env bash
# The install tree and the Debian packages of a build, checked as a host
# author and a plant use them (run by CTest as tst_install, which sets the
# VIGORVH_* variables below):
#   1. cmake --install into a temporary prefix, then the tree moved elsewhere;
#   2. the .deb files that cpack makes (without an error from lintian),
#      unpacked with dpkg-deb -x.
# In each tree: the layout and the headers, search paths relative to $ORIGIN
# only, the plug-in's two exports, vhctl finding the plug-in by itself, the
# manual pages (they render without warnings and name every option of
# --help; the gateway's configuration reference), README and the example
# configuration, the bash completion, and examples/minimal-host built against that
# tree alone and run against the tree's emulator.
set -euo pipefail

for var in VIGORVH_BUILD_DIR VIGORVH_SOURCE_DIR VIGORVH_LIBDIR VIGORVH_VERSION VIGORVH_QT_MAJOR \
        VIGORVH_HEADERS VIGORVH_CMAKE VIGORVH_CPACK VIGORVH_CXX VIGORVH_GENERATOR; do
    if [ -z "${!var-}" ]; then
        echo "check_install.sh: $var is not set (run it through ctest -R tst_install)" >&2
        exit 2
    fi
done
build=$VIGORVH_BUILD_DIR
source_dir=$VIGORVH_SOURCE_DIR
libdir=$VIGORVH_LIBDIR
# Nothing from the caller's environment may point a program or the example
# elsewhere than the tree under test.
unset VIGORVH_PLUGIN CMAKE_PREFIX_PATH LD_LIBRARY_PATH

work=$(mktemp -d "${TMPDIR:-/tmp}/vigorvh-install.XXXXXX")
emulator_pid=
cleanup() {
    if [ -n "$emulator_pid" ]; then
        kill "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "-- $*"
}
# run LOG COMMAND...: runs COMMAND (at most 300 s) with its output in LOG,
# shown when it fails.
run() {
    local log=$1
    shift
    if ! timeout 300 "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "$* failed"
    fi
}

# The tree's layout: what is installed where, and exactly the host-contract headers.
check_layout() {
    local prefix=$1 file
    for file in bin/vhctl bin/vigorvh-emulator \
            "$libdir/vigorvh/libvigorvh_driver.so" \
            "$libdir/libvigorvh_interface.so.$VIGORVH_VERSION" \
            "$libdir/libvigorvh_interface.so.${VIGORVH_VERSION%%.*}" \
            "$libdir/libvigorvh_interface.so" \
            "$libdir/cmake/VigorVH/VigorVHConfig.cmake" \
            "$libdir/cmake/VigorVH/VigorVHConfigVersion.cmake" \
            "$libdir/cmake/VigorVH/VigorVHTargets.cmake" \
            share/bash-completion/completions/vhctl; do
        [ -e "$prefix/$file" ] || fail "$prefix/$file is missing"
    done
    [ -L "$prefix/$libdir/libvigorvh_interface.so.${VIGORVH_VERSION%%.*}" ] ||
        fail "libvigorvh_interface.so.${VIGORVH_VERSION%%.*} is not the SONAME link"
    local soname
    soname=$(readelf -d "$prefix/$libdir/libvigorvh_interface.so.$VIGORVH_VERSION" |
        sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libvigorvh_interface.so.${VIGORVH_VERSION%%.*}" ] || fail "SONAME is '$soname'"
    local headers expected
    headers=$(find "$prefix/include/vigorvh" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
    # shellcheck disable=SC2086  # a list of names
    expected=$(printf '%s\n' $VIGORVH_HEADERS | sort | tr '\n' ' ')
    [ "$headers" = "$expected" ] || fail "include/vigorvh holds '$headers', not '$expected'"
}

# Nothing absolute of the build: search paths start at $ORIGIN, and the text
# files name neither the build, the source tree nor where the tree was staged.
check_relocatable() {
    local prefix=$1 staged=$2 file entry runpath
    for file in "$prefix"/bin/* "$prefix/$libdir"/libvigorvh_interface.so.*.* \
            "$prefix/$libdir/vigorvh/libvigorvh_driver.so"; do
        runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
        IFS=: read -r -a entries <<<"$runpath"
        for entry in "${entries[@]}"; do
            # shellcheck disable=SC2016  # $ORIGIN as written
            [[ "$entry" == '$ORIGIN'* ]] || fail "$file searches '$entry'"
        done
    done
    local found
    found=$(grep -rlF -e "$build" -e "$source_dir" -e "$staged" \
        "$prefix/$libdir/cmake" "$prefix/share" 2>/dev/null || true)
    [ -z "$found" ] || fail "absolute paths of the build in: $found"
}

check_exports() {
    local plugin=$1 names
    names=$(nm -D --defined-only "$plugin" | awk '{print $NF}' | sort | tr '\n' ' ')
    [ "$names" = "create_drvlib drv_version " ] || fail "the plug-in exports '$names'"
}

# vhctl --version (vhctl version where it has no --version) names the plug-in
# it found by itself: PLUGIN for the vhctl in folder BIN.
check_vhctl_finds_plugin() {
    local bin=$1 plugin=$2 output
    if ! output=$(timeout 60 "$bin/vhctl" --version 2>&1); then
        output=$(timeout 60 "$bin/vhctl" version 2>&1) || fail "vhctl version: $output"
    fi
    [[ "$output" == *"plug-in $plugin"* ]] || fail "vhctl does not use $plugin: $output"
}

# Each program's page renders without a warning and names every option of its --help.
check_man_pages() {
    local prefix=$1 program page text option
    for program in "$prefix"/bin/*; do
        program=${program##*/}
        page="$prefix/share/man/man1/$program.1"
        [ -e "$page" ] || page="$page.gz"
        [ -e "$page" ] || fail "no manual page for $program"
        text=$(gzip -dcf "$page" |
            groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 -ww 2>"$work/groff.err")
        [ ! -s "$work/groff.err" ] || fail "$page: $(cat "$work/groff.err")"
        [[ "$text" == *"NAME"*"$program - "* ]] || fail "$page has no NAME line for $program"
        while read -r option; do
            [[ "$text" == *"$option"* ]] || fail "$page does not mention $option"
        done < <("$prefix/bin/$program" --help | grep -oE -- '(^|[][ (,|])--?[a-zA-Z][a-zA-Z0-9-]*' |
                 sed 's/^[][ (,|]//' | sort -u)
    done
}

# The gateway's configuration reference renders without a warning and names
# the keys of its table; README and the example configuration are there, and
# the example is a configuration the gateway accepts.
check_gateway_docs() {
    local prefix=$1 page text
    [ -e "$prefix/bin/vigorvh-gateway" ] || return 0
    page="$prefix/share/man/man5/vigorvh-gateway.5"
    [ -e "$page" ] || page="$page.gz"
    [ -e "$page" ] || fail "no manual page vigorvh-gateway(5)"
    text=$(gzip -dcf "$page" | groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 -ww 2>"$work/groff.err")
    [ ! -s "$work/groff.err" ] || fail "$page: $(cat "$work/groff.err")"
    [[ "$text" == *"links[].tags[].poll_ms"* ]] || fail "$page names no tag keys"
    [ -s "$prefix/share/doc/vigorvh-driver/README.md" ] || fail "no share/doc/vigorvh-driver/README.md"
    local example="$prefix/share/doc/vigorvh-driver/examples/gateway.yaml"
    [ -s "$example" ] || fail "no example configuration in share/doc/vigorvh-driver/examples"
    local output
    output=$(timeout 60 "$prefix/bin/vigorvh-gateway" --check "$example" 2>&1) || fail "the example: $output"
}

# The runtime package as a plant installs it: the systemd unit, the
# configuration in /etc as a conffile (the example, accepted by the gateway),
# bash-completion recommended.
check_service_package() {
    local deb=$1 root=$2 output
    [ -e "$root/usr/bin/vigorvh-gateway" ] || return 0
    [ -f "$root/usr/lib/systemd/system/vigorvh-gateway.service" ] || fail "the package has no vigorvh-gateway.service"
    [ -f "$root/etc/vigorvh/gateway.yaml" ] || fail "the package has no /etc/vigorvh/gateway.yaml"
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null || : >"$work/conffiles"
    [ "$(cat "$work/conffiles")" = "/etc/vigorvh/gateway.yaml" ] || fail "conffiles: $(cat "$work/conffiles")"
    cmp -s "$root/etc/vigorvh/gateway.yaml" "$root/usr/share/doc/vigorvh-driver/examples/gateway.yaml" ||
        fail "/etc/vigorvh/gateway.yaml is not the example"
    output=$(timeout 60 "$root/usr/bin/vigorvh-gateway" --check "$root/etc/vigorvh/gateway.yaml" 2>&1) ||
        fail "/etc/vigorvh/gateway.yaml: $output"
    [ "$(dpkg-deb --field "$deb" Recommends)" = "bash-completion" ] ||
        fail "vigorvh-driver Recommends: $(dpkg-deb --field "$deb" Recommends)"
}

check_completion() {
    local prefix=$1
    # shellcheck disable=SC2016
    timeout 60 bash -c '
        . "$1/share/bash-completion/completions/vhctl"
        complete_words() {
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
            _vhctl
            printf "%s " "${COMPREPLY[@]}"
        }
        vhctl=$1/bin/vhctl
        [ "$(complete_words "$vhctl" --pari)" = "--parity " ] || exit 11
        [ "$(complete_words "$vhctl" --tcp h:1 --parity "")" = "none even odd " ] || exit 12
        [ "$(complete_words "$vhctl" r)" = "read raw " ] || exit 13
        [[ "$(complete_words "$vhctl" read "")" == *"D SD CL "* ]] || exit 14
        [ "$(complete_words "$vhctl" read D 100 -- wa)" = "watch " ] || exit 15
        [ "$(complete_words "$vhctl" --si)" = "--sim " ] || exit 16
        [ "$(complete_words "$vhctl" --sim r)" = "read raw " ] || exit 17   # --sim takes no value
    ' check "$prefix" || fail "completion (case $?)"
}

# start_emulator PREFIX NAME: the tree's emulator on a free port ($port).
start_emulator() {
    local prefix=$1 out="$work/$2-emulator.out" err="$work/$2-emulator.err" i
    # The file is made here, before the emulator starts: read too early it is
    # empty, never a file of an earlier run.
    : >"$out"
    "$prefix/bin/vigorvh-emulator" --tcp 0 --set 1:0x1CC8=34127856 >>"$out" 2>"$err" &
    emulator_pid=$!
    for ((i = 0; i < 300; i++)); do
        port=$(head -n 1 "$out")
        [ -n "$port" ] && return 0
        kill -0 "$emulator_pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "the emulator did not start: $(cat "$err")"
}

stop_emulator() {
    kill "$emulator_pid"
    wait "$emulator_pid" || fail "the emulator ended with $? after SIGTERM"
    emulator_pid=
}

# examples/minimal-host, copied out of the source tree, configured with the
# prefix alone, built and run against the emulator.
check_example() {
    local prefix=$1 name=$2
    local example="$work/$name-example" out="$work/$name-example-build"
    cp -r "$source_dir/examples/minimal-host" "$example"
    run "$work/$name-configure.log" "$VIGORVH_CMAKE" -S "$example" -B "$out" -G "$VIGORVH_GENERATOR" \
        -DCMAKE_CXX_COMPILER="$VIGORVH_CXX" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    local found
    found=$(sed -n 's/^VigorVH_DIR:PATH=//p' "$out/CMakeCache.txt")
    [ "$found" = "$prefix/$libdir/cmake/VigorVH" ] || fail "the example found VigorVH in '$found'"
    grep -q "VigorVH $VIGORVH_VERSION (Qt $VIGORVH_QT_MAJOR): $prefix/$libdir/vigorvh/libvigorvh_driver.so" \
        "$work/$name-configure.log" || fail "the example's configure: $(cat "$work/$name-configure.log")"
    run "$work/$name-build.log" "$VIGORVH_CMAKE" --build "$out" --parallel 2
    if grep -rqF -e "$build" -e "$source_dir" "$out/build.ninja" "$out/Makefile" 2>/dev/null; then
        fail "the example's build refers to the source or build tree"
    fi

    start_emulator "$prefix" "$name"
    local output
    output=$(timeout 60 "$out/minimal-host" 127.0.0.1 "$port" 2>&1) || fail "minimal-host: $output"
    [ "$output" = $'D100 = 4660\nD101 = 22136\nstatus Status_Ok (0x00000000)' ] ||
        fail "minimal-host printed: $output"
    output=$(timeout 60 "$prefix/bin/vhctl" --tcp "127.0.0.1:$port" --timeout 5000 read D 100 2 2>&1) ||
        fail "the tree's vhctl: $output"
    [[ "$output" == *"D100   4660  0x1234"*"D101  22136  0x5678"* ]] || fail "the tree's vhctl read: $output"
    stop_emulator
}

check_tree() {
    local prefix=$1 name=$2 staged=$3
    step "$name: layout"
    check_layout "$prefix"
    check_relocatable "$prefix" "$staged"
    check_exports "$prefix/$libdir/vigorvh/libvigorvh_driver.so"
    step "$name: vhctl finds its plug-in, manual pages, completion"
    check_vhctl_finds_plugin "$prefix/bin" "$prefix/$libdir/vigorvh/libvigorvh_driver.so"
    check_man_pages "$prefix"
    check_gateway_docs "$prefix"
    check_completion "$prefix"
    step "$name: examples/minimal-host against the emulator"
    check_example "$prefix" "$name"
}

step "the build tree's vhctl finds the plug-in built beside it"
check_vhctl_finds_plugin "$build/bin" "$build/lib/libvigorvh_driver.so"

step "cmake --install, the tree then moved"
run "$work/install.log" "$VIGORVH_CMAKE" --install "$build" --prefix "$work/staged"
mv "$work/staged" "$work/tree"
check_tree "$work/tree" install "$work/staged"

step "cpack -G DEB, the packages unpacked"
(cd "$build" && run "$work/cpack.log" "$VIGORVH_CPACK" -G DEB -B "$work/debs")
runtime=("$work/debs/vigorvh-driver_${VIGORVH_VERSION}_"*.deb)
dev=("$work/debs/vigorvh-driver-dev_${VIGORVH_VERSION}_"*.deb)
if [ ! -f "${runtime[0]}" ] || [ ! -f "${dev[0]}" ]; then
    fail "cpack made: $(ls "$work/debs")"
fi
depends=$(dpkg-deb --field "${runtime[0]}" Depends)
[[ "$depends" == *"libqt${VIGORVH_QT_MAJOR}core"* ]] || fail "vigorvh-driver Depends: $depends"
depends=$(dpkg-deb --field "${dev[0]}" Depends)
[[ "$depends" == "vigorvh-driver (= $VIGORVH_VERSION), "* ]] || fail "vigorvh-driver-dev Depends: $depends"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/test installs it)"
run "$work/lintian.log" lintian --fail-on error "${runtime[0]}" "${dev[0]}"
for deb in "${runtime[0]}" "${dev[0]}"; do
    dpkg-deb -x "$deb" "$work/unpacked"
done
check_tree "$work/unpacked/usr" deb "$work/debs/_CPack_Packages"
step "deb: the gateway's service"
check_service_package "${runtime[0]}" "$work/unpacked"
echo "-- install tree and packages: all checks passed"
