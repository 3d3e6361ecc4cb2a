// The desktop notifications of new messages, decided after every stored block: nothing while the app is in
// front; otherwise one notification per new incoming message, oldest first, for messages that came online,
// and for those that came otherwise (offline, push) only while the push switch is off. Each shows
// "name: preview" (a photo, a file or a place by its kind's name, a text by its start with its emoticon
// codes turned into emoji), each part isolated so that a peer's direction marks cannot reorder the other,
// and carries the chat's pid and the message's local id; only the first within a second has a sound.
// The app shows them through its notification server by implementing the presenter. Main thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

struct KVLocalNotificationRequest {
    static constexpr qsizetype kMaxNameChars = 100;
    // Longest body: the name, ": ", the preview and the marks that isolate both.
    static constexpr qsizetype kMaxBodyChars = kMaxNameChars + 500 + 6;

    QString contactName; // plain text: the presenter escapes it for its server
    QString preview;     // plain text, emoji included
    QString buddyPid;
    std::uint64_t localId = 0;
    bool withSound = false;
    // The user info that a tap on it gives back: {"buddyPid", "localId"}.
    QVariantMap userInfo() const;
    // "name: preview", both parts isolated and capped.
    QString alertBody() const;
};

class KVLocalNotificationPresenter {
public:
    virtual ~KVLocalNotificationPresenter() = default;
    virtual void presentLocalNotification(const KVLocalNotificationRequest& request) = 0;
};

class KVLocalNotifier {
public:
    struct Hooks {
        std::function<bool()> appActive;    // the app is in front
        std::function<bool()> pushSwitchOn; // the user's push-notification switch
        // The contact's full presentation name; nothing shown for a contact that is not known.
        std::function<std::optional<QString>(const QString& pid)> contactName;
    };
    static constexpr std::int64_t kSoundGapMs = 1000;
    static inline const QString kSoundName = QStringLiteral("message.wav");
    // The key of the action that opens the chat ("_push_read").
    static inline const QString kActionKey = QStringLiteral("_push_read");

    explicit KVLocalNotifier(Hooks hooks);
    void setPresenter(KVLocalNotificationPresenter* presenter) { presenter_ = presenter; }
    KVLocalNotificationPresenter* presenter() const { return presenter_; }

    // A stored block's content: chat pid -> {"new_incomming_messages": [info...], ...}.
    void generateLocalNotificationsFromNewMessages(const QVariantMap& content);
    void showLocalNotificationForMsgInfo(const QVariantMap& info);

    // Whether messages of the contact are notified: all are.
    static bool shouldProcessRemoteNotificationForBuddy(const QString&) { return true; }
    // Emoticon codes (mark-up and textual) of a text as emoji.
    static QString convertTextualSmilesToEmoji(const QString& text);

private:
    Hooks hooks_;
    KVLocalNotificationPresenter* presenter_ = nullptr;
    std::int64_t lastSoundMs_ = -1; // monotonic time of the last sounded one; none yet
};
