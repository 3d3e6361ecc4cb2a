#include "Classes/bridge/bridgenotifications.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushhandler.h"
#include "platform/foundation/notificationcenter.h"

#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

QVariantMap payload(const QString& from, int event = 1) {
    return {{QStringLiteral("p"), QVariantMap{{QStringLiteral("t"), QStringLiteral("anna@example.test")},
                                              {QStringLiteral("f"), from},
                                              {QStringLiteral("u"), 1'700'000'000},
                                              {QStringLiteral("e"), event}}},
            {QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("x: текст")}}}};
}

// Every push whose contact turns up later is handled, not only the first one.
TEST(PushHandlerTest, PushesWaitForTheirContactsAndCallsGoElsewhere) {
    QTemporaryDir dir;
    class Recorder : public KVMsgBlockSaver {
    public:
        Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle&) override {
            for (const QVariantMap& info : block) {
                if (info.value(msginfo::kSourceType).toInt() == 2) {
                    ++pushes;
                }
            }
            return {};
        }
        std::atomic<int> pushes{0};
    };
    auto recorder = std::make_shared<Recorder>();
    KVMsgProcessingManager::Settings settings;
    settings.queueFilePath = dir.filePath(QStringLiteral("messages.queue"));
    settings.blockFilePath = dir.filePath(QStringLiteral("messages.block"));
    KVMsgProcessingManager manager(settings, recorder, [] { return 1; });
    KVMsgProcessingManager::setShared(&manager);

    QStringList known{QStringLiteral("boris@example.test")};
    QList<QVariantMap> calls;
    KVPushHandler handler(
        [&](const QString& service, const QString& account, const QString& sender,
            QString* pid) -> std::optional<KVPushHandler::Contact> {
            if (service != QLatin1String("kvim") || account != QLatin1String("anna@example.test")) {
                return std::nullopt;
            }
            *pid = account + QStringLiteral("|mmp|") + sender;
            if (!known.contains(sender)) {
                return std::nullopt;
            }
            return KVPushHandler::Contact{*pid, sender};
        },
        [&](const QVariantMap& info) { calls.append(info); });

    handler.processPushNotification(payload(QStringLiteral("vera@example.test")), false);
    handler.processPushNotification(payload(QStringLiteral("gleb@example.test")), false);
    handler.processPushNotification(payload(QStringLiteral("boris@example.test"), 5), true);
    EXPECT_EQ(handler.waitingCount(), 2);
    EXPECT_EQ(calls.size(), 1);

    known << QStringLiteral("vera@example.test") << QStringLiteral("gleb@example.test");
    platform::NotificationCenter::instance().post(kBuddyListChangedNotification);
    EXPECT_EQ(handler.waitingCount(), 0);
    EXPECT_TRUE(tivra::test::waitUntil([&] { return recorder->pushes == 2; }));
    KVMsgProcessingManager::setShared(nullptr);
}

} // namespace

namespace {

// Without a call handler of its own, a call's push is announced to whoever follows calls.
TEST(PushHandlerTest, ACallsPushIsAnnouncedWhenNoCallHandlerIsGiven) {
    KVPushHandler handler([](const QString&, const QString& account, const QString& sender,
                             QString* pid) -> std::optional<KVPushHandler::Contact> {
        *pid = account + QStringLiteral("|mmp|") + sender;
        return KVPushHandler::Contact{*pid, sender};
    });
    QList<QVariantMap> announced;
    platform::Subscription watch = platform::NotificationCenter::instance().subscribe(
        kIncomingCallPushNotification, nullptr,
        [&](const platform::Notification& n) { announced.append(n.userInfo); });
    handler.processPushNotification(payload(QStringLiteral("boris@example.test"), 5), false);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0].value(msginfo::kTargetProfileUid).toString(), QStringLiteral("anna@example.test"));
    EXPECT_EQ(announced[0].value(msginfo::kSenderUid).toString(), QStringLiteral("boris@example.test"));
    EXPECT_EQ(announced[0].value(msginfo::kDate).toDateTime().toSecsSinceEpoch(), 1'700'000'000);
}

} // namespace
