// The set-up record of one call: session id, STUN and relay lists, peer and request number. A value
// type that both protocols produce and the call manager consumes; copied for every listener.
#pragma once

#include <QByteArray>
#include <QString>

struct IMUdpMediaConfig {
    IMUdpMediaConfig() = default;
    // Copies the six values; the peer is empty, the request number 0 and the flag false.
    IMUdpMediaConfig(QByteArray first, QByteArray sessionId, QByteArray third, QString stun,
                     QString udpRelays, QString tcpRelays)
        : first(std::move(first)), sessionId(std::move(sessionId)), third(std::move(third)),
          stun(std::move(stun)), udpRelays(std::move(udpRelays)), tcpRelays(std::move(tcpRelays)) {}

    // True when the session id, the STUN list, the UDP relay list or the TCP relay list is empty.
    bool corrupted() const {
        return sessionId.isEmpty() || stun.isEmpty() || udpRelays.isEmpty() || tcpRelays.isEmpty();
    }

    QByteArray first;               // not read by calls (the web IM side repeats the session guid here)
    QByteArray sessionId;           // compared with the id of every accept, decline and signalling event
    QByteArray third;               // not read by calls
    QString stun;                   // ";"-separated STUN servers
    QString udpRelays;              // ";"-separated UDP relays
    QString tcpRelays;              // ";"-separated TCP relays
    QString peer;                   // the other side's contact uid
    unsigned int requestNumber = 0; // ties the packets of one KVIM call together
    bool flag = false;

    friend bool operator==(const IMUdpMediaConfig&, const IMUdpMediaConfig&) = default;
};
