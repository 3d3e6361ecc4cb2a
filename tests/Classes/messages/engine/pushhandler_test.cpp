#include "Classes/bridge/bridgenotifications.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushhandler.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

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
    QStringList created;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("preferences.dat")));
    KVPushHandler handler(
        defaults,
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
        [&](const QVariantMap& info) { calls.append(info); },
        [&](const QString& service, const QString& account, const QString& sender,
            const QString& participant) {
            created << QStringList{service, account, sender, participant}.join(u' ');
        });
    platform::NotificationCenter::instance().post(kConversationModelCollectionLoadedNotification);

    handler.processPushNotification(payload(QStringLiteral("vera@example.test")), false);
    handler.processPushNotification(payload(QStringLiteral("gleb@example.test")), false);
    handler.processPushNotification(payload(QStringLiteral("boris@example.test"), 5), true);
    EXPECT_EQ(handler.waitingCount(), 2);
    EXPECT_EQ(calls.size(), 1);
    // The account is asked for each missing contact once, not at every list change.
    platform::NotificationCenter::instance().post(kBuddyListChangedNotification);
    EXPECT_EQ(created, (QStringList{QStringLiteral("kvim anna@example.test vera@example.test "),
                                    QStringLiteral("kvim anna@example.test gleb@example.test ")}));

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
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("preferences.dat")));
    KVPushHandler handler(defaults,
                          [](const QString&, const QString& account, const QString& sender,
                             QString* pid) -> std::optional<KVPushHandler::Contact> {
                              *pid = account + QStringLiteral("|mmp|") + sender;
                              return KVPushHandler::Contact{*pid, sender};
                          });
    handler.onConversationModelCollectionLoaded();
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

namespace {

// A push that comes before the chats are loaded waits in the defaults, with whether the app was in front,
// also across a restart, and is handled (and taken out) once they are.
TEST(PushHandlerTest, APushBeforeTheChatsAreLoadedIsKeptAndHandledOnceTheyAre) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("preferences.dat"));
    QList<QVariantMap> calls;
    const auto lookup = [](const QString&, const QString& account, const QString& sender,
                           QString* pid) -> std::optional<KVPushHandler::Contact> {
        *pid = account + QStringLiteral("|mmp|") + sender;
        return KVPushHandler::Contact{*pid, sender};
    };
    {
        platform::UserDefaults defaults(file);
        KVPushHandler handler(defaults, lookup, [&](const QVariantMap& info) { calls.append(info); });
        handler.processPushNotification(payload(QStringLiteral("vera@example.test"), 5), true);
        EXPECT_TRUE(calls.isEmpty());
        const QVariantMap kept = handler.getStoredPushNotificationWithRemovingFromDefaults(false);
        EXPECT_TRUE(kept.value(QStringLiteral("push_received_online")).toBool());
        EXPECT_EQ(kept.value(QStringLiteral("p")).toMap().value(QStringLiteral("f")).toString(),
                  QStringLiteral("vera@example.test"));
        // A later one takes its place.
        handler.processPushNotification(payload(QStringLiteral("boris@example.test"), 5), false);
        EXPECT_EQ(handler.getStoredPushNotificationWithRemovingFromDefaults(false)
                      .value(QStringLiteral("p"))
                      .toMap()
                      .value(QStringLiteral("f")),
                  QStringLiteral("boris@example.test"));
    }
    platform::UserDefaults defaults(file);
    ASSERT_TRUE(defaults.contains(KVPushHandler::kStoredPushKey));
    KVPushHandler handler(defaults, lookup, [&](const QVariantMap& info) { calls.append(info); });
    platform::NotificationCenter::instance().post(kConversationModelCollectionLoadedNotification);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].value(msginfo::kSenderUid).toString(), QStringLiteral("boris@example.test"));
    EXPECT_FALSE(calls[0].value(msginfo::kPushReceivedOnline).toBool());
    EXPECT_FALSE(defaults.contains(KVPushHandler::kStoredPushKey));

    handler.storePushNotificationForFurtherHandling(payload(QStringLiteral("gleb@example.test")));
    EXPECT_FALSE(handler.getStoredPushNotificationWithRemovingFromDefaults(true).isEmpty());
    EXPECT_TRUE(handler.getStoredPushNotificationWithRemovingFromDefaults(false).isEmpty());
    handler.storePushNotificationForFurtherHandling(payload(QStringLiteral("gleb@example.test")));
    handler.clearStoredPushNotification();
    EXPECT_FALSE(defaults.contains(KVPushHandler::kStoredPushKey));
}

} // namespace
