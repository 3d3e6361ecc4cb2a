#!/usr/bin/env bash
# The secrets of both networks stay in the secret store: one app signs in to a KVIM and a UVO account on
# the loopback network through its window, with the file back end of the secret store, ends, starts
# again (the UVO session comes back from its saved token) and ends. Every secret that secrets.dat then
# holds (the two passwords, the UVO sign-in token, request-signing key and session id) is found in no
# other file of the data folder, and not in the app's log, which takes its stdout and stderr; in UTF-8,
# UTF-16 either way, base64 or hex.
set -euo pipefail
build=$1
source "$(dirname "$0")/../../scripts/xsession.sh"
xsession_begin "$build" testnet
export TIVRA_UI_AUDIT="$work/audit"
export TIVRA_SECRET_BACKEND=file
log="$work/app.log"
data="$work/data"
online() { grep -q -- "account $1 online\$" "$log"; }
XSESSION_ALIVE=xsession_app_alive

xsession_app_start "$build" "$log" --config "$TESTNET_CONFIG" --data-dir "$data"
xsession_sign_in_kvim_form ivan@example.test ivan-demo
xsession_wait_for 60 "the KVIM account online" online ivan@example.test
xsession_sign_in_uvo_form alice alice-pass
xsession_wait_for 60 "the UVO account online" online alice
xsession_app_quit "$log"

: >"$log.second"
xsession_app_start "$build" "$log.second" --config "$TESTNET_CONFIG" --data-dir "$data"
log="$log.second"
both_online() { online ivan@example.test && online alice; }
xsession_wait_for 60 "both accounts online again" both_online
xsession_app_quit "$log"

python3 - "$data/Documents/secrets.dat" "$data" "$work/app.log" "$work/app.log.second" <<'EOF'
import base64, os, struct, sys

store, folder, logs = sys.argv[1], sys.argv[2], sys.argv[3:]


def string(buf, at):
    (n,) = struct.unpack_from('>I', buf, at)
    at += 4
    if n == 0xFFFFFFFF:
        return '', at
    return buf[at:at + n].decode('utf-16-be'), at + n


def entries(buf):
    """A saved map of strings: its count, then key and value by turns."""
    (count,) = struct.unpack_from('>I', buf, 0)
    at, found = 4, []
    for _ in range(count):
        key, at = string(buf, at)
        value, at = string(buf, at)
        found.append((key.replace('\n', ' '), value))
    return found


raw = open(store, 'rb').read()[:-32]  # the map, then its SHA-256
secrets = {}
for key, value in entries(raw[4:]):  # after the magic
    if not key.startswith('tivra-core-secrets'):
        secrets[key] = value
        continue
    # The network sessions' secrets, one saved map: each name, then its value's bytes, which hold a
    # string (UTF-16) or bytes, each after its length.
    blob = base64.b64decode(value)
    (count,) = struct.unpack_from('>I', blob, 0)
    at = 4
    for _ in range(count):
        name, at = string(blob, at)
        (size,) = struct.unpack_from('>I', blob, at)
        body = blob[at + 4:at + 4 + size]
        at += 4 + size
        (inner,) = struct.unpack_from('>I', body, 0) if len(body) >= 4 else (None,)
        text = body[4:4 + inner] if inner is not None and inner + 4 == len(body) else b''
        for candidate in (text.decode('utf-16-be', 'replace') if len(text) % 2 == 0 else '', text.decode('latin-1')):
            if len(candidate) >= 8 and candidate.isprintable() and candidate.isascii():
                secrets[name] = candidate
                break
names = ', '.join(sorted(secrets))
for wanted in ('ivan-demo', 'alice-pass'):
    if wanted not in secrets.values():
        sys.exit(f'the secret store lacks the password {wanted}: {names}')
uvo = [n for n in secrets if n.startswith('vav.')]
if len(uvo) < 3:
    sys.exit(f'the secret store lacks the UVO token, key and session id: {names}')


def forms(secret):
    b = secret.encode()
    return [b, secret.encode('utf-16-be'), secret.encode('utf-16-le'), base64.b64encode(b), b.hex().encode()]


files = list(logs)
for top, _, found in os.walk(folder):
    files += [os.path.join(top, n) for n in found if not n.lstrip('.').startswith('secrets.dat')]
held = 0
for path in files:
    body = open(path, 'rb').read()
    for name, secret in secrets.items():
        if any(f in body for f in forms(secret)):
            print(f'{os.path.relpath(path, folder)} holds the secret "{name}"')
            held += 1
if held:
    sys.exit(1)
print(f'secrets e2e: {len(secrets)} secrets ({names}), none in the {len(files)} other files and logs')
EOF
echo "secrets e2e: ok"
