#!/usr/bin/env bash
# The package's systemd unit as systemd reads it: systemd-analyze verify
# finds nothing to say (no unknown key, no value it cannot parse), with the
# gateway's path replaced by the program just built, which verify wants to
# find executable. Skipped (77) where systemd-analyze cannot run at all.
#   check_unit.sh UNIT GATEWAY
set -euo pipefail
unit=$1
gateway=$2
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is not installed (package systemd)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vigorvh-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT

grep -q '^ExecStart=/usr/bin/vigorvh-gateway /etc/vigorvh/gateway.yaml$' "$unit" ||
    { echo "FAIL: $unit does not start /usr/bin/vigorvh-gateway /etc/vigorvh/gateway.yaml"; exit 1; }
sed "s#^ExecStart=/usr/bin/vigorvh-gateway #ExecStart=$gateway #" "$unit" >"$work/vigorvh-gateway.service"
# A unit that surely is wrong tells whether verify runs here at all.
printf '[Service]\nTypo=1\nExecStart=/bin/true\n' >"$work/probe.service"
if ! probe=$(cd "$work" && timeout 60 systemd-analyze verify --man=no ./probe.service 2>&1) ||
        [[ "$probe" != *"Unknown key"* ]]; then
    echo "SKIP: systemd-analyze verify does not work here: $probe"
    exit 77
fi
if ! output=$(cd "$work" && timeout 60 systemd-analyze verify --man=no ./vigorvh-gateway.service 2>&1) ||
        [ -n "$output" ]; then
    echo "FAIL: systemd-analyze verify vigorvh-gateway.service:"
    echo "$output"
    exit 1
fi
echo "systemd-analyze verify: vigorvh-gateway.service is clean"
