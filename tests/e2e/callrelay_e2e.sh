#!/usr/bin/env bash
# Calls whose direct path is blocked, answered by a freshly started app: over KVIM and over UVO the call
# connects through the loopback relay, which serves a socket of the called app. The apps' configuration
# names no STUN server and no relay, so a call's servers are what the networks name: on KVIM the called
# app's own server's answer to a call it made before its restart (the caller's offer names servers of
# the caller's choosing, which are never used), on UVO the invitation, which the server writes.
# A new app that has made no KVIM call asks its own server when it answers.
# The test runs in a network namespace of its own, where nftables drops every packet, UDP or TCP,
# between two ports of which neither is the loopback network's: the checks between the two apps.
set -euo pipefail
build=$1
here=$(dirname "$0")
if [ -z "${TIVRA_OWN_NETNS:-}" ]; then
    exec env TIVRA_OWN_NETNS=1 unshare --net -- "$0" "$@"
fi
ip link set lo up
source "$here/../../scripts/xsession.sh"
xsession_begin "$build" testnet
source "$here/calls/apps.sh"

# The loopback network's configuration without its [voip] servers.
APP_CONFIG=$work/app.ini
awk '/^\[/ { section = $0 } !(section == "[voip]" && $0 ~ /^ *(stun|udp_relay|tcp_relay) *=/)' \
    "$TESTNET_CONFIG" >"$APP_CONFIG"
grep -q '^ *loopback_candidates *= *true' "$APP_CONFIG"
if grep -qE '^ *(stun|udp_relay|tcp_relay) *=' "$APP_CONFIG"; then
    echo "servers left in the apps' configuration"
    exit 1
fi

# Every port that is listening now is the loopback network's; the apps' ports come later.
servers=$(ss -Hlntu | awk '{ sub(/.*:/, "", $5); print $5 }' | sort -un | paste -sd, -)
[ -n "$servers" ]
nft -f - <<NFT
table inet tivra_direct {
    set servers {
        type inet_service
        elements = { $servers }
    }
    chain output {
        type filter hook output priority 0; policy accept;
        udp sport != @servers udp dport != @servers counter drop
        tcp sport != @servers tcp dport != @servers counter drop
    }
}
NFT
dropped() { nft list table inet tivra_direct | awk '/drop/ { for (i = 1; i < NF; i++) if ($i == "packets") n += $(i + 1) } END { print n + 0 }'; }

# The ports of user $1's sockets, one a line ("udp 41234").
ports_of() {
    local pid
    pid="pid=$(eval echo "\$app_$1"),"
    ss -Hunap | awk -v pid="$pid" 'index($0, pid) { sub(/.*:/, "", $4); print "udp " $4 }'
    ss -Htnap | awk -v pid="$pid" 'index($0, pid) { sub(/.*:/, "", $4); print "tcp " $4 }'
}
# The relay has served one of user $1's sockets (as an allocation's owner or a peer of one).
relay_served() {
    local proto port ports
    ports=$(ports_of "$1")
    while read -r proto port; do
        [ -n "$port" ] || continue
        if grep -qE "^relay: (allocation from|peer) 127\.0\.0\.1:$port over $proto" "$work/testnet.log"; then
            echo "$1's socket $proto $port: $(grep -E "^relay: (allocation from|peer) 127\.0\.0\.1:$port " "$work/testnet.log" | head -n 1)"
            return 0
        fi
    done <<<"$ports"
    return 1
}

# $1 calls $2, its contact $3; both go through 1 2 3 6 and 4 3 6 with the direct path blocked, and the
# relay serves the called app; then $1 hangs up.
relayed_call() {
    local a=$1 b=$2 before
    rm -f "$work/$a/control/states.txt" "$work/$b/control/states.txt"
    before=$(dropped)
    tell "$a" "call $3"
    xsession_wait_for 60 "$b rings" in_state "$b" 4
    tell "$b" accept
    xsession_wait_for 60 "$a in the call" in_state "$a" 6
    xsession_wait_for 60 "$b in the call" in_state "$b" 6
    has_states "$a" "1 2 3 6" || { echo "$a: $(states "$a")"; return 1; }
    has_states "$b" "4 3 6" || { echo "$b: $(states "$b")"; return 1; }
    xsession_wait_for 30 "the relay serves $b" relay_served "$b"
    [ "$(dropped)" -gt "$before" ] || { echo "no direct packet was tried"; return 1; }
    tell "$a" stop
    xsession_wait_for 30 "$a idle" in_state "$a" 0
    xsession_wait_for 30 "$b idle" in_state "$b" 0
}

# KVIM. Maria's one call before her restart, to the echo bot, gives her the servers of her network.
users="ivan maria"
start_app ivan 440
start_app maria 1000
xdotool windowmove "$win_maria" 400 0
XSESSION_PIDS="$app_ivan $app_maria"
sign_in ivan loginKvimButton ivan@example.test ivan-demo
sign_in maria loginKvimButton maria@example.test maria-demo
tell maria "call echo@example.test"
xsession_wait_for 60 "the echo bot answers maria" in_state maria 6
tell maria stop
xsession_wait_for 30 "maria idle" in_state maria 0
as maria
xsession_app_quit "$work/maria.log"
online=$(grep -c "account maria@example.test online" "$work/maria.log" || true)
start_app maria 1000
XSESSION_PIDS="$app_ivan $app_maria"
xsession_wait_for 60 "maria online again" more_lines maria "account maria@example.test online" "$online"
relayed_call ivan maria maria@example.test
echo "KVIM: a freshly started app answers through the relay: ok"
# Sergey's app is new and has made no call: when he answers, it asks his server for the servers of
# calls (a voice session request, 0x1097), and the call goes through the relay all the same.
control=$(sed -n 's/^control //p' "$work/testnet.log" | head -n 1)
[ -n "$control" ]
asked() { curl -sf --max-time 10 "$control/received?login=sergey@example.test&type=$((0x1097))"; }
start_app sergey 700
users="ivan sergey"
XSESSION_PIDS="$app_ivan $app_maria $app_sergey"
sign_in sergey loginKvimButton sergey@example.test sergey-demo
[ "$(asked)" -eq 0 ]
relayed_call ivan sergey sergey@example.test
[ "$(asked)" -eq 1 ] || { echo "sergey asked his server $(asked) times"; exit 1; }
echo "KVIM: a new app that knows no servers asks its own server and answers through the relay: ok"
as sergey
xsession_app_quit "$work/sergey.log"
for who in ivan maria; do
    as "$who"
    xsession_app_quit "$work/$who.log"
done

# UVO. Bob's app is new; his servers come with the invitation.
users="alice bob"
start_app alice 440
start_app bob 1000
xdotool windowmove "$win_bob" 400 0
XSESSION_PIDS="$app_alice $app_bob"
sign_in alice loginUVOButton alice alice-pass
sign_in bob loginUVOButton bob bob-pass
relayed_call alice bob bob
echo "UVO: a freshly started app answers through the relay: ok"
for who in alice bob; do
    as "$who"
    xsession_app_quit "$work/$who.log"
done
