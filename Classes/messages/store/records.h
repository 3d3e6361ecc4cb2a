// The rows of the message store as plain values: one chat item, one chat's saved state, one row of the call
// history and one call. Copyable between threads; they hold no link to the store.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// The fields only a short status post has (message type 708).
struct KVMicropostMessage {
    std::uint64_t postId = 0; // postId1 in the low 32 bits, postId2 in the high 32 bits
    std::uint32_t postId1 = 0;
    std::uint32_t postId2 = 0;
    QString senderEmail;
    std::int32_t commentsCount = 0;
    std::int32_t likesCount = 0;
    bool isCommented = false;
    bool isLiked = false;
    bool useAsStatus = false;
    std::uint64_t flags = 0;
    std::uint64_t replyPostId = 0;
    QString replyPostText;
    QString replyPostSenderNickName;

    bool operator==(const KVMicropostMessage&) const = default;
};

// One stored chat item: a message, a service row or a file message.
struct KVMessage {
    std::uint64_t localId = 0; // the key; every stored item has its own
    std::uint32_t msgId = 0;   // the network's id, 0 when none
    QString archiveID;         // id in the server's history archive, empty when none
    QString hostMsgId;
    QString requestId;
    std::int32_t type = 0;
    std::int32_t state = 0;
    std::int32_t result = 0;
    QByteArray resultInfo;
    QDateTime time; // kept to the millisecond, UTC
    QString text;
    QString peerBuddyPID; // the chat: contact pid login|protocol|uid
    QString participantUid;
    bool outgoing = false;
    bool wasRead = false;
    bool online = false;
    bool dirty = false;
    std::int32_t fileMessageState = 0;
    QDateTime fileOperationRetryDate; // null when none
    std::int32_t amount = 0;
    std::int32_t total = 0;
    bool progressionable = false;
    bool prepareThumbnailAsync = false;
    bool waitForHostMsgState = false;
    bool resendEnable = false;
    bool reAcceptEnable = false;
    double sendTimeout = 0;
    QByteArray relatedData;
    QByteArray channelData;
    QByteArray operationInfo;
    std::optional<KVMicropostMessage> micropost; // present exactly for type 708 rows

    bool operator==(const KVMessage&) const = default;
};

// The saved state of one chat.
struct KVConversationModel {
    QString pid;
    QString profileUID;
    std::uint32_t unreadCount = 0;
    std::uint32_t imCount = 0;
    QString lastMessage;
    std::optional<std::int32_t> lastVisibleRow;
    QString inputStateText;
    bool visibleInChats = false;
    QDateTime lastHistoryAppendDate;
    std::int32_t modelVersion = 0;

    bool operator==(const KVConversationModel&) const = default;
};

// One row of the call history: one account, contact, day, direction and missed state.
struct CallLogEntry {
    std::int64_t id = 0; // 0 until stored
    QString profileUID;
    QString buddyUID;
    QString buddyName;
    QDateTime day; // start of the calendar day
    QDateTime lastDate;
    std::int32_t count = 0;
    bool incoming = false;
    bool lost = false;

    bool operator==(const CallLogEntry&) const = default;
};

// One call of a call-history row.
struct CallLogEvent {
    std::int64_t id = 0;
    std::int64_t entryId = 0;
    QDateTime date;
    double duration = 0;

    bool operator==(const CallLogEvent&) const = default;
};
