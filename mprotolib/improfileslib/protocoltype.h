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
