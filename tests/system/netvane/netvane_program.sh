#!/usr/bin/env bash
# Runs the netvane program in the current (fresh) network namespace and checks its log.
# Modes: eth0 (a test interface; the adds and deletes take effect), none (no test interface:
# nothing is added), unprivileged (run as nobody: every change is refused, the tables stay).
set -eu  # no pipefail: grep -q may close a pipe early
mode=$1
bin=${VORNAPP_BUILD:?}/netvane/netvane
board_root=$(dirname "$0")/../board_root.py
root=$(/usr/bin/python3 "$board_root" new netvane --empty)  # open to nobody, who runs it in one mode
trap '/usr/bin/python3 "$board_root" close "$root" $?' EXIT
export VORNAPP_ROOT=$root
log=$root/var/log/vornapp/netvane.log
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Lines of the log without their time stamps, level and name.
body() { sed -E 's/^[0-9-]+ [0-9:.]+ netvane \[[a-z]+\] //' "$log"; }
# The text of section $1 (1-based) of the log, sections starting at lines matching $2.
section() { body | awk -v n="$1" -v start="$2" '$0 ~ start { i++ } i == n'; }
route_table() { section "$1" '^Destination +Mask +Gateway' | grep -v ' error: '; }
expect() { body | grep -qF -- "$1" || fail "missing line: $1"; }
count() { body | grep -cF -- "$1" || true; }

route_600='^192\.168\.144\.0 +/24 +0\.0\.0\.0 +eth0 +600 +proto\(3\): BOOT'
route_500='^default +/0 +192\.168\.144\.1 +eth0 +500 +proto\(3\): BOOT'
errors=' error: |^Netlink error|Unknown address family|failed for '

case $mode in
    eth0 | unprivileged)
        ip link add eth0 type veth peer name peer0
        ip link set peer0 up
        ip link set eth0 up
        # The gateway of the default test route must be reachable through eth0.
        ip addr add 192.168.144.10/24 dev eth0
        ;;
    none)
        ip link add wan0 type veth peer name wan1
        ;;
esac

if [ "$mode" = unprivileged ]; then
    mkdir -p "$root/var/log/vornapp"
    chmod 777 "$root/var/log/vornapp"
    setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$bin" || fail "exit status $?"
else
    "$bin" || fail "exit status $?"
fi
[ -s "$log" ] || { echo "FAIL: no log at $log" >&2; exit 1; }

for step in "Interfaces list" "Interfaces addresses" "Add addresses" "Del addresses" "Interfaces routes"; do
    expect "Testing: $step"
done
expect "lo:"
expect "	type(772): (Loopback)"
expect "Interface: lo"
expect "	127.0.0.1/8"
[ "$(count "------------------------------------------------------------")" -eq 3 ] || fail "not three route tables"

case $mode in
    eth0)
        expect "eth0:"
        section 1 '^Testing: Add addresses' | grep -qF "	192.168.144.80/24" || fail "address .80 not added"
        section 1 '^Testing: Add addresses' | grep -qF "	192.168.144.90/30" || fail "address .90 not added"
        section 1 '^Testing: Del addresses' | grep -qF "192.168.144.80" && fail "address .80 not deleted"
        route_table 2 | grep -qE "$route_600" || fail "route 192.168.144.0/24 metric 600 not in the second table"
        route_table 2 | grep -qE "$route_500" || fail "default route metric 500 not in the second table"
        route_table 3 | grep -qE "$route_600|$route_500" && fail "test routes left in the third table"
        body | grep -qE "$errors" && fail "errors logged: $(body | grep -E "$errors")"
        ;;
    none)
        expect "wan0:"
        section 1 '^Testing: Add addresses' | grep -q "^Interface:" && fail "an address list printed without a test interface"
        [ "$(route_table 1)" = "$(route_table 2)" ] || fail "route table changed"
        body | grep -qE "$errors" && fail "errors logged: $(body | grep -E "$errors")"
        ;;
    unprivileged)
        [ "$(count "Netlink error: Operation not permitted(-1)")" -eq 4 ] || fail "address changes not refused 4 times"
        [ "$(count "RTM_NEWROUTE error: Operation not permitted(-1)")" -eq 2 ] || fail "route adds not refused twice"
        [ "$(count "RTM_DELROUTE error: Operation not permitted(-1)")" -eq 2 ] || fail "route deletes not refused twice"
        [ "$(route_table 1)" = "$(route_table 2)" ] && [ "$(route_table 2)" = "$(route_table 3)" ] ||
            fail "route tables changed"
        ;;
esac

if [ $failures -ne 0 ]; then
    echo "--- log" >&2
    body >&2
    exit 1
fi
echo "netvane program ($mode): log as expected"
