#!/usr/bin/env bash
# Runs unit-test programs from a shell that exported a unit root, as a developer's shell may do
# after scripts/run: the tests must work in roots of their own and leave the exported one as it was.
# Usage: exported_root_test.sh TEST_PROGRAM...
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/exported-root"
mkdir -p "$root/opt/vornapp" "$root/tmp/vornapp"
echo '{"localSettings": {"id": "KEEP-ME"}}' >"$root/opt/vornapp/settings.json"
snapshot() { (cd "$root" && find . -print0 | sort -z | xargs -0 stat -c '%n %s %Y %i'); }
before=$(snapshot)
for program in "$@"; do
    # Under a cross build the programs run in the emulator (its command words, split here).
    VORNAPP_ROOT="$root" VORNAPP_TEST_TMP="$work/testtmp" ${VORNAPP_TEST_EMULATOR:-} "$program" --gtest_brief=1 >"$work/out" 2>&1 || {
        cat "$work/out"
        echo "FAIL: $program failed with an exported VORNAPP_ROOT"
        exit 1
    }
done
after=$(snapshot)
if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") || true
    echo "FAIL: the exported root was changed"
    exit 1
fi
echo "ok: $# test programs ran in roots of their own"
