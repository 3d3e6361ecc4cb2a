// The handler nodes of messages: received texts, offline messages, wake-ups, authorization requests,
// typing and microposts become message-info dictionaries for the processing queue (or typing state of a
// Buddy); a send acknowledgement becomes the delivered or failed state of the queued outgoing message.
// Made on the main thread at start-up, so the event bus delivers their calls there.
// A node overrides only the events it handles; the interfaces' own bodies do nothing on a listener.
#pragma once

#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <QString>
#include <QVariantMap>

// Message types the nodes give.
namespace MsgType {
enum : unsigned {
    Text = 100,
    FileLink = 510,
    Service = 700,
    WakeUp = 701,
    ParticipantsAdded = 702,
    ParticipantDeleted = 703,
    ParticipantLeft = 704,
    ConferenceNote = 706,
    AuthRequest = 707,
    Micropost = 708,
};
}

class IncomingMessageToChatWindowNode : public IncomingMessageObserver {
public:
    static IncomingMessageToChatWindowNode* instance();

    static inline const QString kWakeUpText = QStringLiteral("Sobesednik popytalsia vas razbudit");

    // Builds one info from a message and queues it; the conference node calls it too. Returns the info
    // (empty when the message was dropped).
    static QVariantMap processIncomingMessage(const IMContactHandle& contact, const IMMessageHandle& message,
                                              bool wakeUp, unsigned sourceType);
    // The message type of a message kind given by the protocol (1..9; more is a service message).
    static unsigned typeForKind(int kind);
    // The type of a plain text: a link to the file host is a file message.
    static unsigned typeForText(const QString& text);
    // "EEE, dd MMM yyyy HH:mm:ss ZZZ" in English; 0 when it does not parse.
    static unsigned parseServerDate(const QString& text);

    void handleIncomingMessage(IMContactHandle contact, IMMessageHandle message) override;
    void handleIncomingOfflineMessage(IMContactHandle contact, IMMessageHandle message) override;
    void handleIncomingWakeUp(IMContactHandle contact, QString participant) override;
    void handleVAVIncomingOfflineMessage(IMContactHandle contact, VAVIncomingMessagePtr message) override;
    void handleAuthMessage(IIMProfile* profile, IMContactHandle contact, QString requester, QString sender,
                           IMMessageHandle message) override;
    void handleTyping(IMContactHandle contact, bool typing) override;
    void handleTypingConference(IMContactHandle contact, bool typing, QString participant) override;
    void handleMicropost(IMContactHandle contact, IMMicropostMessage post) override;

private:
    IncomingMessageToChatWindowNode() = default;
};

class MessageAckToChatWindowNode : public IncomingMessageObserver {
public:
    static MessageAckToChatWindowNode* instance();
    void handleMessageAck(IIMProfile* profile, unsigned opid, unsigned status) override;
    // A text restored at a restart: its stored row turns delivered (or failed) by its local id.
    void handleRestoredMessageAck(IIMProfile* profile, quint64 reference, unsigned status) override;

    // The acknowledgement's work, run on the main queue.
    static void applyAck(IIMProfile* profile, unsigned opid, unsigned status);

private:
    MessageAckToChatWindowNode() = default;
};
