// The protocol of a profile ("mmp" for KVIM, "vav" for UVO) as a small value. Plain value; any thread.
#pragma once

#include "qmlib/qm/qmtypes.h"

class ProtocolType {
public:
    ProtocolType() = default;
    explicit ProtocolType(const QMString& type) : type_(type) {}

    // The protocol's tag: "mmp" or "vav".
    const QMString& type() const { return type_; }
    bool isMmp() const { return type_ == kMmp; }
    bool isVav() const { return type_ == kVav; }

    friend bool operator==(const ProtocolType& a, const ProtocolType& b) { return a.type_ == b.type_; }
    friend bool operator!=(const ProtocolType& a, const ProtocolType& b) { return !(a == b); }

    static inline const QMString kMmp = QStringLiteral("mmp");
    static inline const QMString kVav = QStringLiteral("vav");

private:
    QMString type_;
};

// An account's pid ("login|protocol"), joined once and kept until the login changes: every contact's
// pid starts with it, and the contact list asks for thousands of those. Not locked: its owner keeps it
// under the lock that guards the login.
class KeptPid {
public:
    const QMString& of(const QMString& login, const QMString& protocol) {
        if (pid_.isNull() || login != login_) {
            login_ = login;
            pid_ = login + QLatin1Char('|') + protocol;
        }
        return pid_;
    }

private:
    QMString login_;
    QMString pid_;
};
