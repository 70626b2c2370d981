#!/usr/bin/env bash
# The simulated board holds everything the programs read at start.
set -euo pipefail
tool=$1
board_root=$(dirname "$0")/../../../tests/system/board_root.py
# An empty root of the tests' own, removed when the test passes and kept when it fails.
VORNAPP_ROOT=$(/usr/bin/python3 "$board_root" new sim-layout --empty)
export VORNAPP_ROOT
trap '/usr/bin/python3 "$board_root" close "$VORNAPP_ROOT" $?' EXIT
"$tool" --imei 123456789012345 --mav-serial /dev/pts/9 >/dev/null
for f in opt/vornapp/settings.json opt/vornapp/board.json opt/vornapp/constants.json \
         tmp/vornapp/modem_data tmp/vornapp/external_module etc/init.d/_S84vornapp \
         sys/i2c-sim/i2c-1/region1.mem opt/vornapp/scripts/camerashot.sh; do
    [ -e "$VORNAPP_ROOT/$f" ] || { echo "missing $f"; exit 1; }
done
grep -q '"modemBackend": "sim"' "$VORNAPP_ROOT/opt/vornapp/board.json"
python3 -c 'import json,sys; b=json.load(open(sys.argv[1])); assert b["probeHosts"] == ["localhost:8000"]' \
    "$VORNAPP_ROOT/opt/vornapp/board.json"
grep -q '"address": "127.0.0.1:9200"' "$VORNAPP_ROOT/opt/vornapp/settings.json"
[ -x "$VORNAPP_ROOT/opt/vornapp/scripts/camerashot.sh" ]
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["power"] is False and s["slots"][0]["card"] == 1' \
    "$VORNAPP_ROOT/dev/cdc-wdm0"
# A modem on the simulated backend, its WAN interface in plain mode, and reachability targets of
# the simulated ISP's own private network only.
python3 - "$VORNAPP_ROOT/opt/vornapp/board.json" <<'PY'
import ipaddress, json, sys
b = json.load(open(sys.argv[1]))
assert b["modemType"] != 254 and b["modemBackend"] == "sim" and b["wanInterface"] == "wwan0", b
targets = b["reachabilityTargets"]
assert len(targets) == 4 and all(ipaddress.ip_address(t).is_private for t in targets), targets
PY
[ "$(cat "$VORNAPP_ROOT/sys/class/net/wwan0/qmi/raw_ip")" = N ]
[ -e "$VORNAPP_ROOT/dev/cdc-wdm0.journal" ] && [ ! -s "$VORNAPP_ROOT/dev/cdc-wdm0.journal" ]
grep -q '"mavSerialPath": "/dev/pts/9"' "$VORNAPP_ROOT/opt/vornapp/settings.json"
grep -q '"address": "127.0.0.1:9200"' "$VORNAPP_ROOT/opt/vornapp/settings.json"
[ "$(od -An -tu8 -N8 "$VORNAPP_ROOT/tmp/vornapp/modem_data" | tr -d ' ')" = 123456789012345 ]
[ "$(stat -c %s "$VORNAPP_ROOT/tmp/vornapp/external_module")" = 64 ]
[ "$(cat "$VORNAPP_ROOT/sys/i2c-sim/i2c-1/cards")" = "1 2" ]
"$VORNAPP_ROOT/etc/init.d/_S83streamer" restart
grep -q '_S83streamer restart' "$VORNAPP_ROOT/var/log/vornapp/services.journal"
"$tool" --keep-settings --sims 2 >/dev/null   # a second run keeps the store
# The cards of --sims are in the module and in the modem's slots; nothing is routed yet.
[ "$(cat "$VORNAPP_ROOT/sys/i2c-sim/i2c-1/cards")" = 2 ]
[ "$(cat "$VORNAPP_ROOT/sys/i2c-sim/i2c-1/selected")" = 0 ]
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert [x["card"] for x in s["slots"]] == [0, 1] and s["selectedSlot"] == 0, s' \
    "$VORNAPP_ROOT/dev/cdc-wdm0"
grep -q '"mavSerialPath": "/dev/null"' "$VORNAPP_ROOT/opt/vornapp/settings.json"
echo "sim board layout: ok"
