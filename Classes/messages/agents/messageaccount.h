// An account as the message engine and its agents see it: where its outgoing messages queue, how a text,
// an SMS or a status-post reply leaves through it, its clock correction and its core profile. The bridge's
// account object implements it; the models reach it from an account object through MessageAccount::of().
// Main thread.
#pragma once

#include "Classes/contacts/contactaccount.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

// The part of a message agent that a send acknowledgement needs: the messages engine's agents implement
// it and are handed to the account (setImAgent and friends).
class OutgoingMessageQueue {
public:
    virtual ~OutgoingMessageQueue() = default;
    // Takes the outgoing message of `opid` out of the send queue and marks it delivered or failed;
    // false when this queue holds no such message.
    virtual bool finishQueuedMessage(unsigned opid, bool delivered) = 0;
};

class MessageAccount : public ContactAccount {
public:
    // The message side of an account object; null for null.
    static MessageAccount* of(const AccountPtr& account);

    virtual QString pidWithUid(const QString& contactUid) const = 0;
    virtual long localTimeSkew() const = 0;
    virtual IIMProfile* cpp_profile() const = 0;
    virtual bool contactListLoaded() const = 0;
    virtual QDateTime lastLoginDate() = 0;

    // Returns the operation id of the send; 0 when nothing was sent.
    // `reference`: the stored row of the text, kept with it until it is acknowledged (0: none).
    virtual unsigned sendMessage(Buddy* buddy, const QString& text, std::uint64_t reference = 0) = 0;
    // An SMS to the number through this account; the operation id, 0 when nothing was sent.
    virtual unsigned sendSMS(Buddy* buddy, const QString& number, const QString& text) = 0;
    // A reply to a status post, named by the post's two halves; the operation id, 0 when nothing was sent
    // (only KVIM carries status posts).
    virtual unsigned sendMicropostReplyWithText(const QString& text, quint32 id1, quint32 id2,
                                                bool updateStatus) {
        (void)text;
        (void)id1;
        (void)id2;
        (void)updateStatus;
        return 0;
    }

    virtual OutgoingMessageQueue* imAgent() const = 0;
    virtual OutgoingMessageQueue* smsAgent() const = 0;
    virtual OutgoingMessageQueue* fileAgent() const = 0;
    virtual void setImAgent(std::shared_ptr<OutgoingMessageQueue> agent) = 0;
    virtual void setSmsAgent(std::shared_ptr<OutgoingMessageQueue> agent) = 0;
    virtual void setFileAgent(std::shared_ptr<OutgoingMessageQueue> agent) = 0;

protected:
    ~MessageAccount() = default;
};
