#!/usr/bin/env bash
# Writes start-functions.txt beside this script: the functions of the program that a start runs, from
# launch until its first screen has been on screen for a few seconds (the contact lists of the large
# account and of the demo user, and the welcome screen of a first start). The program's link places them
# together at the front of its code (Classes/shell/CMakeLists.txt), so that the start maps a small part
# of the program's text instead of pages spread over all of it; code it does not run stays on disk.
# The list only orders the code: a name that no longer exists is skipped, and a function missing from it
# is placed after the listed ones, so a stale list costs memory, never correctness. Refresh it after
# larger changes to what the start runs.
#   Classes/linkorder/update-start-order.sh BUILD DATA
# BUILD: a build of the default preset with TIVRA_BENCH=ON (tivra, startup_server). DATA: the folder of
# signed-in data folders that bench/Classes/shell/startup.sh keeps with DATA=DIR: the large account's
# start (2,000 contacts, 100,000 messages) and the demo user's (4 contacts) are recorded. Needs
# valgrind and Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?BUILD}" && pwd)
data=$(cd "${2:?DATA}" && pwd)
for account in large demo; do
    [ -e "$data/$account/.ready" ] ||
        { echo "no signed-in data in $data/$account: run startup.sh with DATA=$2 first" >&2; exit 1; }
done
source "$here/../../scripts/xsession.sh"
unset QT_XCB_GL_INTEGRATION
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; xsession_stop; rm -rf "$work"' EXIT
xsession_start
xsession_server_start "$work/server.log" "$work/tivra.ini" "$build/startup_server" --contacts 2000
server=$TESTNET_PID

# Three starts are recorded: the large account's, the demo user's, and a first start on an empty data
# folder (the tour over the welcome screen), so that every first screen finds its code in the stretch.
# The recorded starts work on copies: the kept data folders stay as they are.
cp -a "$data/large" "$work/large"
cp -a "$data/demo" "$work/demo"
record() {
    local dir=$1 out=$2 mark=$3 app
    TIVRA_TRACE_START=1 valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out" \
        "$build/tivra" --config "$work/tivra.ini" --data-dir "$dir" >"$work/run.log" 2>&1 &
    app=$!
    for _ in $(seq 1 1200); do
        grep -q "^tivra-start: $mark" "$work/run.log" && break
        kill -0 "$app" 2>/dev/null || { cat "$work/run.log" >&2; exit 1; }
        sleep 0.1
    done
    grep -q "^tivra-start: $mark" "$work/run.log" || { cat "$work/run.log" >&2; exit 1; }
    sleep 5
    # What runs from here on, the end of the process, is no part of the start.
    callgrind_control --instr=off "$app" >/dev/null
    kill -TERM "$app"
    wait "$app" || true
}
record "$work/large" "$work/callgrind.large" "contact list on screen"
record "$work/demo" "$work/callgrind.demo" "contact list on screen"
record "$work/empty" "$work/callgrind.welcome" "first frame"

# Callgrind names each object and function once, as "ob=(ID) NAME" or "fn=(ID) NAME", and by ID only
# after that; "cob=" and "cfn=" (calls) define names the same way. Every "fn=" under the program's "ob="
# is a function it ran.
program=$(realpath "$build/tivra")
# ran FILE: the program's functions that ran in one recorded start.
ran() {
    awk -v program="$program" '
    function define(table, line,    id, name) {
        id = line; sub(/^\(/, "", id); sub(/\).*/, "", id)
        name = line; if (sub(/^\([0-9]+\) /, "", name)) table[id] = name
        return id
    }
    /^ob=\(/  { id = define(objects, substr($0, 4)); current = objects[id]; next }
    /^cob=\(/ { define(objects, substr($0, 5)); next }
    /^cfn=\(/ { define(functions, substr($0, 5)); next }
    /^fn=\(/  { id = define(functions, substr($0, 4)); if (current == program) ran[functions[id]] = 1; next }
    END { for (f in ran) print f }
' "$1"
}
# The two signed-in starts count as one: both show the contact list.
{
    ran "$work/callgrind.large"
    ran "$work/callgrind.demo"
} | sort -u >"$work/large.txt"
ran "$work/callgrind.welcome" | sort -u >"$work/welcome.txt"
# Only the program's own code; the names that ran in libraries or are not symbols are dropped.
nm --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u >"$work/defined.txt"
# What only the signed-in starts run, then what every start runs, then what only the first start runs:
# each start's code is then one stretch, and neither maps the other's own part.
{
    comm -23 "$work/large.txt" "$work/welcome.txt"
    comm -12 "$work/large.txt" "$work/welcome.txt"
    comm -13 "$work/large.txt" "$work/welcome.txt"
} | awk 'NR == FNR { defined[$0] = 1; next } $0 in defined' "$work/defined.txt" - >"$here/start-functions.txt"
echo "$(wc -l <"$here/start-functions.txt") functions written to $here/start-functions.txt"
