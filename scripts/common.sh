# Shared by the scripts: package installation and the CMake build of one Qt major.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
# Tests a suite runs at once for each core (scripts/test): most of them wait
# for brokers, emulators and time-outs far more than they compute.
SUITE_LOAD=4
TSAN_SUITE_LOAD=2

# Packages the build, the tests and the tools need on Debian 12. The gateway
# builds on libmosquitto (MQTT); yaml-cpp reads the gateway's configuration
# and vhctl's tag files; nlohmann-json (header only) reads set messages;
# libsystemd gives it sd_notify (readiness, watchdog); protobuf encodes its
# Sparkplug B payloads (the schema is compiled at build time); civetweb serves
# the HTTP console; SQLite keeps the changes that wait for the broker.
BASE_PACKAGES=(g++ cmake ninja-build pkg-config qtbase5-dev libqt5serialport5-dev libmosquitto-dev libyaml-cpp-dev
    nlohmann-json3-dev libsystemd-dev libprotobuf-dev protobuf-compiler libcivetweb-dev libsqlite3-dev)
# What the gateway runs against: the broker, its command-line clients, and
# openssl for the certificates of the TLS tests.
MQTT_PACKAGES=(mosquitto mosquitto-clients openssl)
# What the tests need beyond the build: Python checks vhctl's CSV with its csv
# module; systemd's systemd-analyze checks the gateway's unit; the gateway's
# console is checked in Chromium and its metrics by Prometheus.
TEST_PACKAGES=(python3 systemd chromium prometheus)
# Node.js runs the Sparkplug B client of the gateway's tests and drives
# Chromium for the console's (their npm packages go to the build folder);
# installed only where no node and npm are found.
NODE_PACKAGES=(nodejs npm)
QT6_PACKAGES=(qt6-base-dev qt6-serialport-dev)
# Debian packages (cpack -G DEB) and the install test: dpkg-shlibdeps computes
# the Depends, file and objdump tell it what the files are, lintian checks the
# packages; groff renders the manual pages.
PACKAGE_PACKAGES=(dpkg-dev file binutils lintian groff-base)
# The sanitizer and fuzzing stages: clang with libFuzzer's runtime (valgrind,
# which only bench/run uses, is installed by bench/run).
CHECK_PACKAGES=(clang libclang-rt-14-dev)
FUZZ_TARGETS=(reply compose transaction unitfilter simulation dataconvert)
# Executions of every target in a long run.
FUZZ_LONG_RUNS=10000000

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "error: installing packages needs root or sudo: $*" >&2
        return 1
    fi
}

# install_packages PKG...: installs the ones that are missing, without questions.
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build DIR QT_MAJOR [CMAKE ARGS...]: configures and builds with all cores.
configure_build() {
    local dir=$1 qt=$2
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja -DVIGORVH_QT_MAJOR="$qt" "$@" >/dev/null
    cmake --build "$dir" --parallel "$JOBS"
}

# configure_target_build DIR QT_MAJOR TARGET [CMAKE_ARG...]: configures a
# build folder and builds TARGET alone (with what it depends on).
configure_target_build() {
    local dir=$1 qt=$2 target=$3
    shift 3
    cmake -S "$ROOT" -B "$dir" -G Ninja -DVIGORVH_QT_MAJOR="$qt" "$@" >/dev/null
    cmake --build "$dir" --parallel "$JOBS" --target "$target"
}

# fuzz_build DIR QT_MAJOR: the libFuzzer targets, built with clang.
fuzz_build() {
    CC=clang CXX=clang++ configure_build "$1" "$2" -DVIGORVH_FUZZ=ON
}

# fuzz_one DIR NAME LIMIT: runs one target on a working copy of its seed
# corpus, LIMIT being libFuzzer's -max_total_time=S or -runs=N. Leaves its log
# in DIR/fuzz_NAME.log and its exit code and seconds in DIR/fuzz_NAME.result;
# inputs that fail land in DIR/artifacts/NAME/.
fuzz_one() {
    local dir=$1 name=$2 limit=$3 start rc=0
    mkdir -p "$dir/corpus/$name" "$dir/artifacts/$name"
    start=$(date +%s.%N)
    "$dir/bin/fuzz_$name" "$limit" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$name/" \
        "$dir/corpus/$name" "$ROOT/tests/fuzz/corpus/$name" >"$dir/fuzz_$name.log" 2>&1 || rc=$?
    echo "$rc $start $(date +%s.%N)" | awk '{printf "%d %.1f\n", $1, $3 - $2}' >"$dir/fuzz_$name.result"
}

# run_fuzzers DIR LIMIT [TARGET...]: runs each target (all without names),
# as many at once as there are cores (a target is one process on one core),
# LIMIT being -max_total_time=S or -runs=N; prints the executions of each, its
# executions a second, and the executions in all. Returns non-zero when an
# input failed.
run_fuzzers() {
    local dir=$1 limit=$2
    shift 2
    local targets=("$@") failed=0 total=0 running=0 name runs rc seconds rate log
    [ ${#targets[@]} -eq 0 ] && targets=("${FUZZ_TARGETS[@]}")
    for name in "${targets[@]}"; do
        rm -f "$dir/fuzz_$name.result"
        if [ $running -ge "$JOBS" ]; then
            wait -n || true
            running=$((running - 1))
        fi
        fuzz_one "$dir" "$name" "$limit" &
        running=$((running + 1))
    done
    wait
    for name in "${targets[@]}"; do
        log="$dir/fuzz_$name.log"
        read -r rc seconds <"$dir/fuzz_$name.result" || { rc=1; seconds=0; }
        if [ "$rc" -ne 0 ]; then
            failed=1
            echo "fuzz_$name: FAILED, see $log; add the input from $dir/artifacts/$name/ to tests/fuzz/regressions/$name/"
            grep -E 'fuzz check failed|ERROR:|SUMMARY:' "$log" | head -5
        fi
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        runs=${runs:-0}
        total=$((total + runs))
        rate=$(awk -v r="$runs" -v s="$seconds" 'BEGIN { printf "%d", (s > 0 ? r / s : 0) }')
        echo "fuzz_$name: $runs executions in $seconds s ($rate a second)"
    done
    echo "fuzzing: $total executions in all"
    return $failed
}
