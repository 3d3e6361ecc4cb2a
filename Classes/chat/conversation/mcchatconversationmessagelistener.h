// Turns the app's message notifications into calls on one conversation presenter: the chat-wide ones
// (appended, deleted, retimed, changed), filtered to the messages of its chat, and, per message on the
// presenter's request, state changes, custom notifications (a thumbnail became available) and transfer
// progress. It passes on the typing changes of the chat's contact and offers itself as the progress
// delegate of the chat's transferring messages. Main thread only.
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/message/mcmsg.h"
#include "platform/foundation/notificationcenter.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class Buddy;
class MCChatConversationPresenter;
class MIMessageListenerDelegate;

// Posted by nothing in the app today; a listener still follows it.
inline const QString kConversationModelDidAppendMessageNotification =
    QStringLiteral("conversationModelDidAppendMessageToHistory");
inline const QString kMsgContentChangedNotification = QStringLiteral("uvo.OnMsgContentChanged");
inline const QString kMessageThumbnailAvailableName = QStringLiteral("uvo.Message_thumbnailAvailable");

class MCChatConversationMessageListener : public QObject, public MPProgressDelegate {
    Q_OBJECT
public:
    explicit MCChatConversationMessageListener(MCChatConversationPresenter* context);
    ~MCChatConversationMessageListener() override;

    void startListenForMessageStuffChange();
    void stopListenForMessageStuffChange();
    void startListenForMessage(const MCMsgPtr& message, unsigned eventMask);
    void stopListenForMessage(const MCMsgPtr& message, unsigned eventMask);

    void enableListening() { listeningEnabled_.store(true); }
    void disableListening();
    bool listeningEnabled() const { return listeningEnabled_.load(); }

    void messageProgress(MCMsg* message, std::uint32_t amount, std::uint32_t total) override;

    // The message belongs to this chat.
    bool isRelevant(const MCMsg* message) const;

private:
    MCMsgPtr messageFrom(const platform::Notification& notification) const;

    MIMessageListenerDelegate* delegate_;
    std::shared_ptr<Buddy> chatBuddy_;
    std::atomic<bool> listeningEnabled_{true};
    std::vector<platform::Subscription> chatWide_;
    platform::Subscription progressRequired_;
    platform::Subscription typing_;
    std::unordered_map<const MCMsg*, platform::Subscription> stateSubscriptions_;
    std::unordered_map<const MCMsg*, platform::Subscription> customSubscriptions_;
};
