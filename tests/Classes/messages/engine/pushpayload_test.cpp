#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushpayload.h"
#include "Classes/messages/text/msgtypedetector.h"

#include <gtest/gtest.h>

namespace {

using namespace pushpayload;
using namespace msginfo;

QVariantMap kvim(QVariantMap p, const QString& alert = QStringLiteral("Борис: привет")) {
    return {{QStringLiteral("p"), p}, {QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), alert}}}};
}

QVariantMap uvo(const QVariantList& args) {
    return {
        {QStringLiteral("aps"),
         QVariantMap{{QStringLiteral("sq"), 7},
                     {QStringLiteral("alert"), QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("IM2")},
                                                           {QStringLiteral("loc-args"), args}}}}}};
}

TEST(PushPayloadTest, KvimTextAndConferencePayloads) {
    const QVariantMap direct = kvim({{QStringLiteral("t"), QStringLiteral(" anna@example.test ")},
                                     {QStringLiteral("f"), QStringLiteral("boris@example.test")},
                                     {QStringLiteral("u"), 1'700'000'000},
                                     {QStringLiteral("a"), QStringLiteral("0x1f")},
                                     {QStringLiteral("e"), 9}});
    ASSERT_EQ(pushProtocolTypeFromNotificationPayload(direct), Protocol::Kvim);
    EXPECT_EQ(getNotificationTypeFromPayload(direct, Protocol::Kvim), 2);
    const auto info =
        getMessageInfoFromNotificationPayload(direct, QStringLiteral("pid"), QStringLiteral("Борис"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(kText).toString(), QStringLiteral("привет"));
    EXPECT_EQ(info->value(kTargetProfileUid).toString(), QStringLiteral("anna@example.test"));
    EXPECT_EQ(info->value(kArchiveId).toString(), QStringLiteral("1f"));
    EXPECT_EQ(info->value(kSourceType).toInt(), 2);
    EXPECT_EQ(info->value(kType).toInt(), 100);
    EXPECT_FALSE(info->contains(kParticipantUid));
    // A file link's type is the detector's: a file message, shown as one in the chat and the notification.
    MCMsgTypeDetector::setFileHosts(QStringLiteral("files.kvim.test"), QStringLiteral("files.uvo.test"));
    const auto file = getMessageInfoFromNotificationPayload(
        kvim(direct.value(QStringLiteral("p")).toMap(),
             QStringLiteral("Борис: http://files.kvim.test/get/AbC123")),
        QStringLiteral("pid"), QStringLiteral("Борис"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value(kType).toInt(), 510);

    const QVariantMap conference = kvim({{QStringLiteral("c"), QStringLiteral("room1")},
                                         {QStringLiteral("f"), QStringLiteral("boris@example.test")},
                                         {QStringLiteral("u"), 1'700'000'000},
                                         {QStringLiteral("o"), 3},
                                         {QStringLiteral("e"), 5}},
                                        QStringLiteral("xx:hello"));
    EXPECT_EQ(getSenderUidFromNotificationPayload(conference, Protocol::Kvim),
              QStringLiteral("room1@chat.tivra"));
    EXPECT_EQ(getParticipantUidFromNotificationPayload(conference, Protocol::Kvim),
              QStringLiteral("boris@example.test"));
    EXPECT_EQ(getNotificationTypeFromPayload(conference, Protocol::Kvim), kIncomingCallPushType);
    EXPECT_TRUE(isKVIMPayload(conference));
    EXPECT_EQ(getOffsetFromNotificationPayload(conference, Protocol::Kvim), 3);
    EXPECT_EQ(getOffsetFromNotificationPayload(conference, Protocol::Uvo), 0);
    EXPECT_EQ(getMessageInfoFromNotificationPayload(conference, {}, {})->value(kText).toString(),
              QStringLiteral("hello"));
}

TEST(PushPayloadTest, UvoPayloadsAndUnusableOnes) {
    const QVariantList args{QStringLiteral("gleb@uvo.test"), QStringLiteral("x"),
                            QStringLiteral("gleb@uvo.test: как дела?"), QStringLiteral("anna@uvo.test"),
                            QStringLiteral("1700000000")};
    const auto info = getMessageInfoFromNotificationPayload(uvo(args), {}, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(kText).toString(), QStringLiteral("как дела?"));
    EXPECT_EQ(info->value(kSeqNum).toString(), QStringLiteral("7"));
    EXPECT_FALSE(info->contains(kType)); // never stored: it has no archive id and would double the message

    EXPECT_EQ(pushProtocolTypeFromNotificationPayload(uvo(args.mid(0, 4))), Protocol::None);
    EXPECT_TRUE(isVAVTextMsgPayload(uvo(args)));
    EXPECT_FALSE(isVAVTextMsgPayload(uvo(args.mid(0, 4))));
    EXPECT_FALSE(isKVIMPayload(uvo(args)));
    EXPECT_EQ(getLocArgsFromVavNotificationPayload(uvo(args)), args);
    QVariantList noTime = args;
    noTime[4] = QStringLiteral("0");
    EXPECT_FALSE(getMessageInfoFromNotificationPayload(uvo(noTime), {}, {}));
    // Values of the wrong type are ignored rather than trusted.
    EXPECT_FALSE(
        getMessageInfoFromNotificationPayload(kvim({{QStringLiteral("u"), QVariantList{1}}}), {}, {}));
    EXPECT_FALSE(getMessageInfoFromNotificationPayload({}, {}, {}));
    EXPECT_EQ(getTextFromAlertMessage(QStringLiteral("  нет двоеточия "), {}),
              QStringLiteral("нет двоеточия"));
}

} // namespace
