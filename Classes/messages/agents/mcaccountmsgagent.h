// The base of the message agents whose messages are text sent through one account (texts and SMS): the
// account the agent belongs to, the send time-out, the message made from a text, and the update that
// takes an acknowledgement's state into a stored row without touching its text. Main thread; the
// store-side helper also runs on the save operation's thread.
#pragma once

#include "Classes/messages/agents/mcmsgagent.h"

#include <memory>

class MCAccountMsgAgent : public MCMsgAgent {
public:
    static constexpr double kSendTimeoutSeconds = 35.0;

    // The XHTML that the chat shows for a plain text.
    static QString xhtmlForPlainText(const QString& text);

protected:
    explicit MCAccountMsgAgent(std::weak_ptr<OBJCIM_Profile> account) : account_(std::move(account)) {}

    // Incoming messages of these agents need nothing more to be accepted.
    std::optional<std::int32_t> doAcceptMsg(const MCMsgPtr&) override { return MCMsgResult::OK; }

    // A new message showing `text`, with `relatedData` as its stored form and the send time-out; null
    // when the contact is missing.
    MCMsgPtr createTextMsg(std::int32_t type, bool outgoing, const std::shared_ptr<Buddy>& buddy,
                           const QString& text, const QByteArray& relatedData);
    // Copies the info's keys onto the row but keeps the stored text: an acknowledgement or a state change
    // carries no text, or one that the caller still has to prepare.
    static void fillLightKeepingText(KVMessage& row, const QVariantMap& info);

    const std::weak_ptr<OBJCIM_Profile> account_;
};
