// The keys of a message-info dictionary (one new or changed message on its way to the store) and the
// small readings of an info that the whole pipeline shares. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>

namespace msginfo {

inline const QString kType = QStringLiteral("type");
inline const QString kBuddyPid = QStringLiteral("buddy_pid");
inline const QString kLocalId = QStringLiteral("localId");
inline const QString kArchiveId = QStringLiteral("archive_id");
inline const QString kDate = QStringLiteral("date");
inline const QString kIsServerTime = QStringLiteral("isServerTime");
// When a message with a server time came, on our clock: it orders the messages of the server's second.
inline const QString kReceivedAt = QStringLiteral("receivedAt");
inline const QString kText = QStringLiteral("text");
inline const QString kState = QStringLiteral("state");
inline const QString kStatusCode = QStringLiteral("status_code");
inline const QString kFileMessageState = QStringLiteral("file_message_state");
inline const QString kIsOutgoing = QStringLiteral("is_outgoing");
inline const QString kOperationInfo = QStringLiteral("operation_info");
inline const QString kMsgId = QStringLiteral("msg_id");
inline const QString kParticipantUid = QStringLiteral("participant_uid");
inline const QString kParticipants = QStringLiteral("participants");
inline const QString kSourceType = QStringLiteral("source_type");
inline const QString kMarkAsUpdate = QStringLiteral("mark_as_update");
inline const QString kSkipNotification = QStringLiteral("skip_notification");
inline const QString kPushReceivedOnline = QStringLiteral("push_received_online");
// An SMS's phone number and the text as it was sent, which the row keeps with the message.
inline const QString kSmsPhone = QStringLiteral("sms_phone");

// Status posts.
inline const QString kMicropostId1 = QStringLiteral("micropost_id1");
inline const QString kMicropostId2 = QStringLiteral("micropost_id2");
inline const QString kReplyPostId = QStringLiteral("reply_post_id");
inline const QString kReplyPostText = QStringLiteral("reply_post_text");
inline const QString kReplyPostSenderNickName = QStringLiteral("reply_post_sender_nick_name");
inline const QString kNumberOfComments = QStringLiteral("number_of_comments");
inline const QString kNumberOfLikes = QStringLiteral("number_of_likes");
inline const QString kIsLiked = QStringLiteral("is_liked");
inline const QString kIsCommented = QStringLiteral("is_commented");
inline const QString kUseAsStatus = QStringLiteral("use_as_status");
inline const QString kSenderEmail = QStringLiteral("sender_email");

// Written by the push side and carried unread.
inline const QString kPushType = QStringLiteral("push_type");
inline const QString kSenderUid = QStringLiteral("senderUid");
inline const QString kTargetProfileUid = QStringLiteral("targetProfileUid");
inline const QString kOriginalPayload = QStringLiteral("original_notification_payload");
inline const QString kSeqNum = QStringLiteral("seqNum");
inline const QString kServiceType = QStringLiteral("service_type");

// The chat lists of a stored block's result, by chat pid.
inline const QString kNewIncomingMessages = QStringLiteral("new_incomming_messages");
inline const QString kNewOutgoingMessages = QStringLiteral("new_outgoing_messages");
inline const QString kUpdatedMessages = QStringLiteral("updated_messages");

// "source_type": 0 when missing; negative values read as unsupported (above 2).
int sourceType(const QVariantMap& info);
std::int32_t messageType(const QVariantMap& info);
bool isOutgoing(const QVariantMap& info);
std::uint64_t localId(const QVariantMap& info);
// The post id of a status post from its two halves: the first in the low 32 bits.
std::uint64_t postIdFromHalves(std::uint32_t id1, std::uint32_t id2);
// The account part of a chat pid ("login|protocol" of "login|protocol|uid"); empty without two bars.
QString profileUidFromPid(const QString& pid);

// Order of infos: by "date", then by "localId" as signed 64-bit numbers. Negative, 0 or positive.
int compare(const QVariantMap& a, const QVariantMap& b);

} // namespace msginfo
