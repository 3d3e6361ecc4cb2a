#!/usr/bin/env python3
"""Writes the folders of the previous version of the app, as it kept them, under ROOT:

ROOT/Library/Application Support/Accounts/<accountId>/<connectionId>/user.plist
    {"name": login before "@", "domain": after "@", "pwd": the password, scrambled}
ROOT/Documents/<login>/<contact>.plist   {"history": [entry, ...]}, oldest first
ROOT/Documents/<login>/unread.bin        {contact: [unread count]} (binary property list)

A history entry: "t" text with smile codes, "d" date, "c" present when the owner sent it, "ms" {"e": uid},
"g" flags. Two accounts hold 55 entries in all (every fifth one received), and two folders that must not
be imported: a connection named "_1" and a user.plist whose name leads out of its folder.

Usage: make_previous_version.py ROOT SCRAMBLE_KEY [SERGEY_ENTRIES]
SERGEY_ENTRIES gives Ivan's chat with Sergey that many entries instead of 35 (a long history, read in
pieces), still every fifth one received.
"""
import base64
import datetime
import os
import plistlib
import sys


def scramble(password, key):
    data = password.encode("utf-8") + b"\0"
    k = key.encode("utf-8")
    return base64.b64encode(bytes(b ^ k[i % len(k)] for i, b in enumerate(data))).decode("ascii")


def write(path, value, fmt=plistlib.FMT_XML):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=fmt)


def main():
    root, key = sys.argv[1], sys.argv[2]
    sergey = int(sys.argv[3]) if len(sys.argv) > 3 else 35
    accounts = os.path.join(root, "Library", "Application Support", "Accounts")
    documents = os.path.join(root, "Documents")
    people = [
        ("6F1C2A90-0001", "ivan", "example.test", "ivan-demo", "sergey@example.test", range(0, sergey), 3),
        ("6F1C2A90-0002", "maria", "example.test", "maria-demo", "olga@example.test", range(sergey, sergey + 20), 0),
    ]
    start = datetime.datetime(2013, 5, 17, 9, 30, 0)
    for account_id, name, domain, password, contact, entries, unread in people:
        write(os.path.join(accounts, account_id, "1_0", "user.plist"),
              {"name": name, "domain": domain, "pwd": scramble(password, key)})
        history = []
        for i in entries:
            entry = {"t": "Сообщение %d <SMILE>id=1 alt=':-)'</SMILE> ура" % i, "d": start + datetime.timedelta(minutes=i),
                     "ms": {"e": contact}, "g": 0}
            if i % 5 != 0:
                entry["c"] = 0
            history.append(entry)
        login = name + "@" + domain
        write(os.path.join(documents, login, contact + ".plist"), {"history": history})
        write(os.path.join(documents, login, "unread.bin"), {contact: [unread]}, plistlib.FMT_BINARY)
    # Not imported: a connection folder whose name starts with "_", and a name that leads elsewhere.
    write(os.path.join(accounts, "6F1C2A90-0003", "_1", "user.plist"),
          {"name": "olga", "domain": "example.test", "pwd": ""})
    write(os.path.join(accounts, "6F1C2A90-0004", "1_0", "user.plist"),
          {"name": "../../outside", "domain": "example.test"})


if __name__ == "__main__":
    main()
