// The kinds of KVIM protocol extension: the user's wanted status, the micro-blog status text, one
// outgoing text message and one member search. "mpl" thread only.
#pragma once

#include "mprotolib/mmp/mmpsearchparams.h"
#include "mprotolib/mmp/mmpxep.h"

namespace MPL {

struct MMPUserStatusData : MMPProtocolXEPData {
    unsigned int status = 0;
};
struct MMPMicroblogStatusData : MMPProtocolXEPData {
    QString text;
};
struct MMPOutgoingTextMessageData : MMPProtocolXEPData {
    QString to;
    QString text;
    unsigned int seq = 0; // the packet that carried the text; 0 until sent
    // The caller's own name for the text (the app's stored row), kept with it across restarts; 0 for none.
    quint64 reference = 0;
};
struct MMPBuddySearchRequestData : MMPProtocolXEPData {
    MMPSearchParams params;
    unsigned int sequence = 0;
};

class MMPUserStatusObserver {
public:
    virtual ~MMPUserStatusObserver() = default;
    virtual void userStatusReached(MMPUserStatusData data) = 0;
    virtual void userStatusStartPerforming(MMPUserStatusData data) = 0;
};
class MMPMicroblogStatusObserver {
public:
    virtual ~MMPMicroblogStatusObserver() = default;
    virtual void microblogStatusReached(MMPMicroblogStatusData data) = 0;
};
class MMPOutgoingTextMessageObserver {
public:
    virtual ~MMPOutgoingTextMessageObserver() = default;
    virtual void outgoingTextMessageStartPerforming(MMPOutgoingTextMessageData data) = 0;
    virtual void outgoingTextMessageReached(MMPOutgoingTextMessageData data) = 0;
};
class MMPBuddySearchRequestObserver {
public:
    virtual ~MMPBuddySearchRequestObserver() = default;
    virtual void buddySearchRequestReset(MMPBuddySearchRequestData data) = 0;
    virtual void buddySearchRequestPerformed(MMPBuddySearchRequestData data) = 0;
};

class MMPUserStatus : public MMPProtocolXEP<MMPUserStatusObserver, MMPUserStatusData> {
public:
    MMPUserStatus() { data_.performed = true; }
    static QString name() { return QStringLiteral("MMPUserStatus"); }
    QString xepName() const override { return name(); }
    void currentMmpProtocolStatusReached(MMPProtocolStatusData status) override;

    // A new wanted status; a carried-out one goes back to waiting and the observers hear it.
    void setStatus(unsigned int status);
    void markReached();

protected:
    void writeKind(QDataStream& out) const override { out << data_.status; }
    void readKind(QDataStream& in) override { in >> data_.status; }
};

class MMPMicroblogStatus : public MMPProtocolXEP<MMPMicroblogStatusObserver, MMPMicroblogStatusData> {
public:
    MMPMicroblogStatus() { data_.performed = true; }
    static QString name() { return QStringLiteral("MMPMicroblogStatus"); }
    QString xepName() const override { return name(); }
    void currentMmpProtocolStatusReached(MMPProtocolStatusData status) override;

    // An empty text or the recorded one changes nothing; another waits to be sent.
    void setStatus(const QString& text);
    void setSettedStatus(const QString& text) { data_.text = text; }
    void markReached();

protected:
    void writeKind(QDataStream& out) const override { out << data_.text; }
    void readKind(QDataStream& in) override { in >> data_.text; }
};

class MMPOutgoingTextMessage
    : public MMPProtocolXEP<MMPOutgoingTextMessageObserver, MMPOutgoingTextMessageData> {
public:
    static QString name() { return QStringLiteral("MMPOutgoingTextMessage"); }
    QString xepName() const override { return name(); }
    // Sends the text once, when online is reached.
    void currentMmpProtocolStatusReached(MMPProtocolStatusData status) override;

    void setMessage(const QString& to, const QString& text);
    void setSeq(unsigned int seq) { data_.seq = seq; }
    void setReference(quint64 reference) { data_.reference = reference; }
    void markReached();

protected:
    void writeKind(QDataStream& out) const override {
        out << data_.to << data_.text << data_.seq << data_.reference;
    }
    // Texts saved by earlier builds end after the packet number and carry no reference.
    void readKind(QDataStream& in) override {
        in >> data_.to >> data_.text >> data_.seq;
        if (!in.atEnd())
            in >> data_.reference;
    }
};

class MMPBuddySearchRequest
    : public MMPProtocolXEP<MMPBuddySearchRequestObserver, MMPBuddySearchRequestData> {
public:
    static QString name() { return QStringLiteral("MMPBuddySearchRequest"); }
    QString xepName() const override { return name(); }
    void currentMmpProtocolStatusReached(MMPProtocolStatusData status) override;

    void setParams(const MMPSearchParams& params);
    void setSequence(unsigned int sequence) { data_.sequence = sequence; }
    void markPerformed();

protected:
    void writeKind(QDataStream& out) const override { out << data_.params.toBytes() << data_.sequence; }
    void readKind(QDataStream& in) override {
        QByteArray p;
        in >> p >> data_.sequence;
        data_.params.fromBytes(p);
    }
};

} // namespace MPL
