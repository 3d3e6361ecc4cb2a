/*
 * Reads the few fields that the whole pipeline needs out of a message-info dictionary, and defines
 * the key texts under which they are stored. A missing key gives an invalid QVariant, which
 * converts to 0, false or an empty value, so the functions need no error path and a caller cannot
 * tell a missing field from a zero one. They hold no state; compare() builds on localId(), the
 * others stand alone.
 */
#include "Classes/messages/processing/msginfo.h"

#include <QDateTime>

namespace msginfo {

int sourceType(const QVariantMap& info) {
    const QVariant value = info.value(kSourceType);
    // Missing counts as 0, while a value that is present but unusable becomes 1000 below, so that
    // broken input is not taken for an ordinary online message.
    if (!value.isValid()) {
        return 0;
    }
    bool ok = false;
    const qlonglong type = value.toLongLong(&ok);
    // The range is checked before the cast: 4294967296 cut to 32 bits would read as 0. Here it
    // gives 1000, as do -1 and "abc", while 7 stays 7.
    if (!ok || type < 0 || type > 1000) {
        return 1000;
    }
    return int(type);
}

std::int32_t messageType(const QVariantMap& info) {
    // Just the low 32 bits are kept, so a type stored as unsigned 4294967295 comes back as -1.
    return std::int32_t(info.value(kType).toLongLong());
}

bool isOutgoing(const QVariantMap& info) {
    return info.value(kIsOutgoing).toBool();
}

std::uint64_t localId(const QVariantMap& info) {
    // 0 means that the info has no id yet; the id counter never hands out 0.
    return info.value(kLocalId).toULongLong();
}

std::uint64_t postIdFromHalves(std::uint32_t id1, std::uint32_t id2) {
    // The second half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. Halves 1 and 2 give 8589934593.
    return std::uint64_t(id1) | (std::uint64_t(id2) << 32);
}

QString profileUidFromPid(const QString& pid) {
    const qsizetype first = pid.indexOf(QLatin1Char('|'));
    if (first < 0) {
        return {};
    }
    // Just the first two bars count, so later ones stay in the uid part: "me|xmpp|a|b" gives
    // "me|xmpp", and "me|xmpp" alone gives an empty string.
    const qsizetype second = pid.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0) {
        return {};
    }
    return pid.left(second);
}

int compare(const QVariantMap& a, const QVariantMap& b) {
    const QDateTime da = a.value(kDate).toDateTime();
    const QDateTime db = b.value(kDate).toDateTime();
    if (da != db) {
        return da < db ? -1 : 1;
    }
    // Signed on purpose: an id with the top bit set sorts before the small ones,
    // 0xFFFFFFFFFFFFFFFF (-1) before 1. The ids are compared, not subtracted, since a difference
    // could overflow.
    const auto la = qint64(localId(a));
    const auto lb = qint64(localId(b));
    return la < lb ? -1 : (la == lb ? 0 : 1);
}

} // namespace msginfo

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString msginfo::kType = QStringLiteral("type");
// These texts are written to the queue file with each info. After a change of one, infos queued
// under the old text would no longer be found by it.
const QString msginfo::kBuddyPid = QStringLiteral("buddy_pid");
const QString msginfo::kLocalId = QStringLiteral("localId");
const QString msginfo::kArchiveId = QStringLiteral("archive_id");
const QString msginfo::kDate = QStringLiteral("date");
const QString msginfo::kIsServerTime = QStringLiteral("isServerTime");
const QString msginfo::kReceivedAt = QStringLiteral("receivedAt");
const QString msginfo::kText = QStringLiteral("text");
const QString msginfo::kState = QStringLiteral("state");
const QString msginfo::kStatusCode = QStringLiteral("status_code");
const QString msginfo::kFileMessageState = QStringLiteral("file_message_state");
const QString msginfo::kIsOutgoing = QStringLiteral("is_outgoing");
const QString msginfo::kOperationInfo = QStringLiteral("operation_info");
const QString msginfo::kMsgId = QStringLiteral("msg_id");
const QString msginfo::kParticipantUid = QStringLiteral("participant_uid");
const QString msginfo::kParticipants = QStringLiteral("participants");
const QString msginfo::kSourceType = QStringLiteral("source_type");
const QString msginfo::kMarkAsUpdate = QStringLiteral("mark_as_update");
const QString msginfo::kSkipNotification = QStringLiteral("skip_notification");
const QString msginfo::kPushReceivedOnline = QStringLiteral("push_received_online");
const QString msginfo::kSmsPhone = QStringLiteral("sms_phone");
const QString msginfo::kMicropostId1 = QStringLiteral("micropost_id1");
const QString msginfo::kMicropostId2 = QStringLiteral("micropost_id2");
const QString msginfo::kReplyPostId = QStringLiteral("reply_post_id");
const QString msginfo::kReplyPostText = QStringLiteral("reply_post_text");
const QString msginfo::kReplyPostSenderNickName = QStringLiteral("reply_post_sender_nick_name");
const QString msginfo::kNumberOfComments = QStringLiteral("number_of_comments");
const QString msginfo::kNumberOfLikes = QStringLiteral("number_of_likes");
const QString msginfo::kIsLiked = QStringLiteral("is_liked");
const QString msginfo::kIsCommented = QStringLiteral("is_commented");
const QString msginfo::kUseAsStatus = QStringLiteral("use_as_status");
const QString msginfo::kSenderEmail = QStringLiteral("sender_email");
const QString msginfo::kPushType = QStringLiteral("push_type");
const QString msginfo::kSenderUid = QStringLiteral("senderUid");
const QString msginfo::kTargetProfileUid = QStringLiteral("targetProfileUid");
const QString msginfo::kOriginalPayload = QStringLiteral("original_notification_payload");
const QString msginfo::kSeqNum = QStringLiteral("seqNum");
const QString msginfo::kServiceType = QStringLiteral("service_type");
// The spelling is part of the key; the block saver's results are described with the same one.
const QString msginfo::kNewIncomingMessages = QStringLiteral("new_incomming_messages");
const QString msginfo::kNewOutgoingMessages = QStringLiteral("new_outgoing_messages");
const QString msginfo::kUpdatedMessages = QStringLiteral("updated_messages");
