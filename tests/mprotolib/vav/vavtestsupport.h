// Helpers of the UVO stack's tests: a scripted transport that records what leaves and answers on
// demand, and an observer that records what the session reports. Main thread only.
#pragma once

#include "mprotolib/vav/vavobserver.h"
#include "mprotolib/vav/vavtransport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <map>

namespace vavtest {

class FakeTransport final : public MPL::VAVTransport {
public:
    struct Sent {
        quint64 id = 0;
        Call call;
        Done done;
        bool answered = false;
    };
    quint64 start(const Call& call, Done done) override;
    void cancel(quint64 id) override;

    // Everything sent so far, answered or not.
    QList<Sent>& sent() { return *sent_; }
    // The oldest unanswered call to `path`, or null.
    Sent* pending(const QString& path);
    int count(const QString& path) const;
    // Answers the oldest unanswered call to `path` with an envelope; false when there is none.
    bool reply(const QString& path, int status, const QJsonObject& data = {}, int detail = 0);
    bool replyRaw(const QString& path, int httpStatus, const QByteArray& body);
    // A decoded parameter of a sent call (query of a GET or the URL, or the form).
    static QString param(const Sent& sent, const QString& key);

private:
    std::shared_ptr<QList<Sent>> sent_ = std::make_shared<QList<Sent>>();
    quint64 next_ = 0;
};

QByteArray envelope(int status, const QJsonObject& data = {}, int detail = 0);

struct Recorder : MPL::VAVObserver {
    QList<MPL::VAVProtocolStatusData> statuses;
    QList<MPL::VAVConnectionError> errors;
    QList<QString> protocolErrors;
    QList<int> stateResponses;
    QList<QList<MPL::VAVContactData>> lists;
    QList<MPL::VAVIncomingMessage> messages;
    QList<QPair<int, int>> acks; // request number, status
    QList<QPair<int, int>> editAnswers;
    QList<MPL::VAVContactData> presences;
    QList<QPair<unsigned, unsigned>> loginErrors;
    QList<QPair<unsigned, unsigned>> startErrors;
    int restored = 0;

    void protocolStatusChanged(MPL::VAVInterface*, const MPL::VAVProtocolStatusData& s) override {
        statuses.append(s);
    }
    void connectionError(MPL::VAVInterface*, MPL::VAVConnectionError e) override { errors.append(e); }
    void protocolError(MPL::VAVInterface*, const QString& what) override { protocolErrors.append(what); }
    void setStateResponse(MPL::VAVInterface*, int status, const MPL::VAVMyInfo&) override {
        stateResponses.append(status);
    }
    void handleContactListLoaded(MPL::VAVInterface*, const QList<MPL::VAVContactData>& groups) override {
        lists.append(groups);
    }
    // Stands in for the app, which confirms a message once it is on disk; `holdReceipts` keeps them.
    void handleIncomingMessage(MPL::VAVInterface*, const MPL::VAVIncomingMessage& m) override {
        messages.append(m);
        if (!holdReceipts)
            confirmReceipt(m.receipt);
    }
    bool holdReceipts = false;
    void handleMessageAck(MPL::VAVInterface*, int n, int status, const QString&) override {
        acks.append({n, status});
    }
    void handlePresence(MPL::VAVInterface*, const MPL::VAVContactData& b) override { presences.append(b); }
    void handleClientLoginError(MPL::VAVInterface*, unsigned status, unsigned detail) override {
        loginErrors.append({status, detail});
    }
    void handleStartSessionError(MPL::VAVInterface*, unsigned status, unsigned detail) override {
        startErrors.append({status, detail});
    }
    void sessionRestored(MPL::VAVInterface*) override { ++restored; }
    void addBuddyResponse(MPL::VAVInterface*, int n, int status) override { editAnswers.append({n, status}); }
    void removeBuddyResponse(MPL::VAVInterface*, int n, int status) override {
        editAnswers.append({n, status});
    }
    void moveBuddyResponse(MPL::VAVInterface*, int n, int status) override {
        editAnswers.append({n, status});
    }
    void renameGroupResponse(MPL::VAVInterface*, int n, int status) override {
        editAnswers.append({n, status});
    }
};

} // namespace vavtest
