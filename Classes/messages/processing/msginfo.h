// The keys of a message-info dictionary (one new or changed message on its way to the store) and the
// small readings of an info that the whole pipeline shares. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>

namespace msginfo {

extern const QString kType;
extern const QString kBuddyPid;
extern const QString kLocalId;
extern const QString kArchiveId;
extern const QString kDate;
extern const QString kIsServerTime;
// When a message with a server time came, on our clock: it orders the messages of the server's second.
extern const QString kReceivedAt;
extern const QString kText;
extern const QString kState;
extern const QString kStatusCode;
extern const QString kFileMessageState;
extern const QString kIsOutgoing;
extern const QString kOperationInfo;
extern const QString kMsgId;
extern const QString kParticipantUid;
extern const QString kParticipants;
extern const QString kSourceType;
extern const QString kMarkAsUpdate;
extern const QString kSkipNotification;
extern const QString kPushReceivedOnline;
// An SMS's phone number and the text as it was sent, which the row keeps with the message.
extern const QString kSmsPhone;

// Status posts.
extern const QString kMicropostId1;
extern const QString kMicropostId2;
extern const QString kReplyPostId;
extern const QString kReplyPostText;
extern const QString kReplyPostSenderNickName;
extern const QString kNumberOfComments;
extern const QString kNumberOfLikes;
extern const QString kIsLiked;
extern const QString kIsCommented;
extern const QString kUseAsStatus;
extern const QString kSenderEmail;

// Written by the push side and carried unread.
extern const QString kPushType;
extern const QString kSenderUid;
extern const QString kTargetProfileUid;
extern const QString kOriginalPayload;
extern const QString kSeqNum;
extern const QString kServiceType;

// The chat lists of a stored block's result, by chat pid.
extern const QString kNewIncomingMessages;
extern const QString kNewOutgoingMessages;
extern const QString kUpdatedMessages;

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
