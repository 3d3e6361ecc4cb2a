#!/usr/bin/env bash
# Bad settings and arguments are refused at start: each ends with status 1 and a message that names the
# file, the line and the reason, before anything is written or sent. A listener on a loopback port that
# the configuration names as the address server sees no connection.
set -euo pipefail
build=$1
work=$(mktemp -d)
listener=
cleanup() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

# The address server the configurations name: it notes every connection it is offered.
python3 - "$work/port" "$work/connections" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    open(sys.argv[2], "a").write("connection\n")
    c.close()
PY
listener=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

failures=0
# Runs the app with the arguments after $1 and $2; expects status 1 and stderr matching the regular
# expression $2 ($1 names the case).
refused() {
    local name=$1 pattern=$2
    shift 2
    local status=0
    timeout 20 "$build/tivra" "$@" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne 1 ]; then
        echo "$name: exit status $status, expected 1"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    if ! grep -Eq -e "$pattern" "$work/err"; then
        echo "$name: no \"$pattern\" in:"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    if grep -q "QMutex" "$work/err"; then
        echo "$name: a message about a mutex:"; cat "$work/err"; failures=$((failures + 1))
    fi
    if [ -e "$work/data" ]; then
        echo "$name: the data folder was made"; failures=$((failures + 1)); rm -rf "$work/data"
    fi
}
config() {
    printf '# test\n[kvim]\nserver=127.0.0.1:%s\n%s\n' "$port" "$1" >"$work/tivra.ini"
}

for value in 99999 0 -5 abc; do
    config "direct=127.0.0.1:$value"
    refused "direct port $value" "tivra\.ini:4: \[kvim\] direct: port" --config "$work/tivra.ini" --data-dir "$work/data"
done
config "direct=bad_host!:2041"
refused "direct host" "tivra\.ini:4: \[kvim\] direct: host .* does not parse" --config "$work/tivra.ini" --data-dir "$work/data"
config "push=https://exa mple.test/"
refused "push URL" "tivra\.ini:4: \[kvim\] push: .* not an http or https URL" --config "$work/tivra.ini" --data-dir "$work/data"
refused "a device as configuration" "/dev/zero: not a regular file" --config /dev/zero --data-dir "$work/data"
refused "a folder as configuration" "$work: not a regular file" --config "$work" --data-dir "$work/data"
head -c 1100000 /dev/zero | tr '\0' '#' >"$work/big.ini"
refused "a configuration over 1 MiB" "big\.ini: larger than 1048576 bytes" --config "$work/big.ini" --data-dir "$work/data"
refused "an empty data folder name" "--data-dir: the folder name is empty" --data-dir ""
refused "an unknown option" "Unknown option 'bogus'" --bogus --data-dir "$work/data"

if [ -s "$work/connections" ]; then
    echo "a refused start connected to the address server"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || { echo "refusals e2e: $failures failed"; exit 1; }
echo "refusals e2e: ok"
