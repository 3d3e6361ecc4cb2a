/*
 * Listening has three layers with different lifetimes. The constructor subscribes to progress
 * requests and typing for as long as the object lives, startListenForMessageStuffChange adds the
 * chat-wide subscriptions, and startListenForMessage adds those of single messages, keyed by the
 * message's address. Handlers turn the notification into a shared message pointer and call the
 * delegate, which is a raw pointer taken from the presenter and may be null. Once disableListening
 * has run, the start methods do nothing until listening is enabled again, while the stop methods
 * still work.
 */
#include "Classes/chat/conversation/mcchatconversationmessagelistener.h"

#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"

namespace {

// Messages are the senders of their own notifications; the object is alive while it posts.
MCMsgPtr messageOfSender(const void* sender) {
    if (!sender) {
        return nullptr;
    }
    // The cast is unchecked, so this may be used just for notifications whose sender is an MCMsg.
    // The lock gives null when no shared pointer owns the message any more, and callers test for
    // that.
    auto* message = const_cast<MCMsg*>(static_cast<const MCMsg*>(sender));
    return message->weak_from_this().lock();
}

} // namespace

MCChatConversationMessageListener::MCChatConversationMessageListener(MCChatConversationPresenter* context)
    : delegate_(context ? context->listenerDelegate() : nullptr),
      chatBuddy_(context ? context->chatBuddy() : nullptr) {
    auto& center = platform::NotificationCenter::instance();
    progressRequired_ = center.subscribe(kMsgProgressDelegateRequiredNotification, this,
                                         [this](const platform::Notification& n) {
                                             if (!listeningEnabled()) {
                                                 return;
                                             }
                                             const MCMsgPtr m = messageOfSender(n.sender);
                                             if (m && isRelevant(m.get())) {
                                                 // Any message of this chat that asks gets this
                                                 // listener as its delegate, without a request from
                                                 // the presenter.
                                                 m->setProgressDelegate(this);
                                             }
                                         });
    typing_ = center.subscribe(
        kBuddyTypingStatusChangedNotification, this, [this](const platform::Notification& n) {
            if (!delegate_ || !chatBuddy_ || !n.sender) {
                return;
            }
            auto* buddy = const_cast<Buddy*>(static_cast<const Buddy*>(n.sender));
            if (buddy == chatBuddy_.get()) {
                delegate_->onBuddyTypingStatusChanged(chatBuddy_);
            } else if (buddy->pid() == chatBuddy_->pid()) {
                // One contact can be represented by more than one Buddy object. The object that
                // sent the notification is passed on, since its typing state is the one that
                // changed.
                if (const std::shared_ptr<Buddy> same = buddy->weak_from_this().lock()) {
                    delegate_->onBuddyTypingStatusChanged(same);
                }
            }
        });
}

MCChatConversationMessageListener::~MCChatConversationMessageListener() {
    // Messages can still point to this object as their progress delegate; the notification posted
    // there tells them while the object still exists.
    disableListening();
}

bool MCChatConversationMessageListener::isRelevant(const MCMsg* message) const {
    if (!message || !chatBuddy_) {
        return false;
    }
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg*>(message)->peerBuddy();
    // Without a contact object the pid stored in the message decides. Comparing pids instead of
    // pointers also matches when two Buddy objects stand for the same contact.
    const QString pid = peer ? peer->pid() : message->peerBuddyPID();
    return pid == chatBuddy_->pid();
}

MCMsgPtr MCChatConversationMessageListener::messageFrom(const platform::Notification& notification) const {
    return messageOfSender(notification.sender);
}

void MCChatConversationMessageListener::startListenForMessageStuffChange() {
    if (!listeningEnabled()) {
        return;
    }
    // Drops the earlier set first, so a second call does not deliver each event twice.
    stopListenForMessageStuffChange();
    auto& center = platform::NotificationCenter::instance();
    chatWide_.push_back(center.subscribe(
        kConversationModelDidAppendMessageNotification, this, [this](const platform::Notification& n) {
            // Here the message travels in the user info; the relayed notifications below carry it
            // as their sender.
            const MCMsgPtr m = n.userInfo.value(QStringLiteral("message")).value<MCMsgPtr>();
            if (m && isRelevant(m.get()) && delegate_) {
                delegate_->onMessageAppended(m);
            }
        }));
    // Makes a handler out of a delegate method, so the four notifications below share one filter.
    const auto relay = [this](void (MIMessageListenerDelegate::*call)(const MCMsgPtr&)) {
        return [this, call](const platform::Notification& n) {
            const MCMsgPtr m = messageFrom(n);
            if (m && isRelevant(m.get()) && delegate_) {
                (delegate_->*call)(m);
            }
        };
    };
    chatWide_.push_back(
        center.subscribe(kMsgDeletedNotification, this, relay(&MIMessageListenerDelegate::onMessageDeleted)));
    chatWide_.push_back(center.subscribe(kMsgTimePropertyChangedNotification, this,
                                         relay(&MIMessageListenerDelegate::onMessageTimeChanged)));
    chatWide_.push_back(center.subscribe(kMsgContentChangedNotification, this,
                                         relay(&MIMessageListenerDelegate::onMessageContentChanged)));
    chatWide_.push_back(
        center.subscribe(kMsgChangedNotification, this, relay(&MIMessageListenerDelegate::onMessageChanged)));
}

void MCChatConversationMessageListener::stopListenForMessageStuffChange() {
    chatWide_.clear();
}

void MCChatConversationMessageListener::startListenForMessage(const MCMsgPtr& message, unsigned mask) {
    if (!listeningEnabled() || !message) {
        return;
    }
    auto& center = platform::NotificationCenter::instance();
    const MCMsg* key = message.get();
    if (mask & RowEvent::State) {
        // A weak pointer, so that listening to a message does not keep it alive.
        std::weak_ptr<MCMsg> weak = message;
        // A repeated start for the same message replaces its subscription instead of adding one.
        // The key passed last limits the subscription to this sender.
        stateSubscriptions_.insert_or_assign(key, center.subscribe(
                                                      kMsgStateChangedNotification, this,
                                                      [this, weak](const platform::Notification&) {
                                                          if (const MCMsgPtr m = weak.lock();
                                                              m && delegate_) {
                                                              delegate_->onMessageStateChanged(m);
                                                          }
                                                      },
                                                      key));
    }
    if (mask & RowEvent::Custom) {
        std::weak_ptr<MCMsg> weak = message;
        customSubscriptions_.insert_or_assign(
            key, center.subscribe(
                     kMsgCustomNotification, this,
                     [this, weak](const platform::Notification& n) {
                         const QString name = n.userInfo.value(kMsgCustomNotification).toString();
                         // Custom notifications share one channel and carry their own name in the
                         // user info; the thumbnail's is the one passed on.
                         if (name != kMessageThumbnailAvailableName) {
                             return;
                         }
                         if (const MCMsgPtr m = weak.lock(); m && delegate_) {
                             delegate_->onMessageThumbnailAvailable(m);
                         }
                     },
                     key));
    }
    if (mask & RowEvent::Progress) {
        message->setProgressDelegate(this);
    }
}

void MCChatConversationMessageListener::stopListenForMessage(const MCMsgPtr& message, unsigned mask) {
    if (!message) {
        return;
    }
    // Clears the pointer just when it is still this listener, so another one that has taken over
    // the message keeps receiving its progress.
    if ((mask & RowEvent::Progress) && message->progressDelegate() == this) {
        message->setProgressDelegate(nullptr);
    }
    if (mask & RowEvent::Custom) {
        customSubscriptions_.erase(message.get());
    }
    if (mask & RowEvent::State) {
        stateSubscriptions_.erase(message.get());
    }
}

void MCChatConversationMessageListener::disableListening() {
    // Must be cleared before the post: a message that answers by asking for a progress delegate
    // would otherwise be claimed again at once.
    listeningEnabled_.store(false);
    // Messages that still name this listener as their progress delegate drop it.
    platform::NotificationCenter::instance().post(kMessageListenerDisabledNotification, this);
}

void MCChatConversationMessageListener::messageProgress(MCMsg* message, std::uint32_t amount,
                                                        std::uint32_t total) {
    if (!message || !isRelevant(message) || !delegate_) {
        return;
    }
    // Progress arrives with a bare pointer, while the delegate expects a shared one; a message
    // nobody owns any more is passed over.
    if (const MCMsgPtr m = message->weak_from_this().lock()) {
        delegate_->onMessageProgressChanged(m, amount, total);
    }
}
