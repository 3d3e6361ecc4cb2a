/*
 * Drives a KVLocalNotifier with hand-made message blocks and checks the requests that reach its
 * presenter. The fixture's hooks read its own flags, so a test switches the app state or the push
 * setting between calls on one notifier. A recording presenter collects the requests in the order
 * they are shown, and a fake clock decides which of them may sound. The last test needs no
 * notifier object, because the emoji conversion is static.
 */
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/localnotifier.h"
#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace msginfo;

// Appends a copy of each request, so the list keeps the order of presentation and grows until a
// test clears it.
class Recorder : public KVLocalNotificationPresenter {
public:
    void presentLocalNotification(const KVLocalNotificationRequest& request) override { shown << request; }
    QList<KVLocalNotificationRequest> shown;
};

// Dates are a fixed UTC noon plus the given seconds, so that number alone decides a message's age:
// id 1 at 10 s is older than id 2 at 20 s, whatever order a block lists them in.
QVariantMap incoming(const QString& pid, std::uint64_t id, int seconds, int source, const QString& text) {
    return {
        {kBuddyPid, pid},      {kLocalId, qulonglong(id)},
        {kType, 100},          {kText, text},
        {kSourceType, source}, {kDate, QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).addSecs(seconds)}};
}

class LocalNotifierTest : public ::testing::Test {
protected:
    // The hooks capture the fixture and read its flags at each call, so a test may change them
    // after the notifier is built.
    LocalNotifierTest() {
        KVLocalNotifier::Hooks hooks;
        hooks.appActive = [this] { return active; };
        hooks.pushSwitchOn = [this] { return pushOn; };
        hooks.contactName = [](const QString& pid) -> std::optional<QString> {
            // No name means an unknown contact. For others the name is all that follows the second
            // bar, so "a|mmp|anna" gives "anna".
            if (pid.endsWith(QLatin1String("stranger"))) {
                return std::nullopt;
            }
            return pid.section(QLatin1Char('|'), 2);
        };
        notifier = std::make_unique<KVLocalNotifier>(hooks);
        notifier->setPresenter(&recorder);
    }
    // Two chats; in each the newest message comes first, as a block may list them.
    QVariantMap block() const {
        // Anna's chat holds incoming ids 3 and 1 and outgoing id 9; Boris's holds ids 2 and 4, the
        // latter sent by an unknown contact. Only id 3 has source type 1, which sets it apart once
        // pushes are on.
        return {
            {QStringLiteral("a|mmp|anna"),
             QVariantMap{
                 {kNewIncomingMessages,
                  QVariantList{incoming(QStringLiteral("a|mmp|anna"), 3, 30, 1, QStringLiteral("три")),
                               incoming(QStringLiteral("a|mmp|anna"), 1, 10, 0, QStringLiteral("один"))}},
                 {kNewOutgoingMessages,
                  QVariantList{incoming(QStringLiteral("a|mmp|anna"), 9, 5, 0, QStringLiteral("моё"))}}}},
            {QStringLiteral("a|mmp|boris"),
             QVariantMap{
                 {kNewIncomingMessages,
                  QVariantList{incoming(QStringLiteral("a|mmp|boris"), 2, 20, 0, QStringLiteral("два 8-)")),
                               incoming(QStringLiteral("a|mmp|stranger"), 4, 40, 0, QStringLiteral("?"))}}}}};
    }
    QList<std::uint64_t> shownIds() const {
        QList<std::uint64_t> ids;
        for (const auto& r : recorder.shown) {
            ids << r.localId;
        }
        return ids;
    }

    // Declared first and so destroyed last: the notifier goes before the recorder it points to,
    // and both go before the fake clock.
    platform::FakeClockScope time;
    bool active = false;
    bool pushOn = false;
    Recorder recorder;
    std::unique_ptr<KVLocalNotifier> notifier;
};

TEST_F(LocalNotifierTest, IncomingMessagesOldestFirstAndOnlyOnlineOnesWhilePushesAreOn) {
    notifier->generateLocalNotificationsFromNewMessages(block());
    // The two chats are merged by date, 10, 20 and 30 s, not shown chat by chat. Id 9 is oldest of
    // all at 5 s but outgoing, and id 4 has no contact name.
    EXPECT_EQ(shownIds(), (QList<std::uint64_t>{1, 2, 3})); // no outgoing, no unknown contact
    const KVLocalNotificationRequest& boris = recorder.shown[1];
    // Name and text each stand in their own pair of isolate marks (U+2068 to U+2069), and the
    // textual smile 8-) has become U+1F60E inside the text's pair.
    EXPECT_EQ(boris.alertBody(), QString::fromUtf16(u"\u2068boris\u2069: \u2068два ") +
                                     QString::fromUcs4(U"\U0001F60E", 1) + QChar(u'\u2069'));
    EXPECT_EQ(boris.userInfo(), (QVariantMap{{QStringLiteral("buddyPid"), QStringLiteral("a|mmp|boris")},
                                             {QStringLiteral("localId"), qulonglong(2)}}));

    recorder.shown.clear();
    pushOn = true; // what came offline or by push was announced by the push already
    notifier->generateLocalNotificationsFromNewMessages(block());
    // Id 3 drops out for its source type 1; the other two have source type 0.
    EXPECT_EQ(shownIds(), (QList<std::uint64_t>{1, 2}));

    recorder.shown.clear();
    // With the app active nothing is shown, even with the push switch off again, the setting under
    // which the first call showed three.
    active = true;
    pushOn = false;
    notifier->generateLocalNotificationsFromNewMessages(block());
    EXPECT_TRUE(recorder.shown.isEmpty());
}

TEST_F(LocalNotifierTest, OnlyTheFirstWithinASecondHasASound) {
    notifier->generateLocalNotificationsFromNewMessages(block());
    ASSERT_EQ(recorder.shown.size(), 3);
    // The fake clock stands still during the call, so all three requests share one moment and only
    // the first may sound.
    EXPECT_TRUE(recorder.shown[0].withSound);
    EXPECT_FALSE(recorder.shown[1].withSound);
    // The limit is exclusive: at exactly 1000 ms a request is still silent, at 1001 ms it sounds.
    // The silent one at 1000 ms does not restart the interval, or the one a millisecond later
    // would be silent too.
    time.clock.advance(1000);
    notifier->showLocalNotificationForMsgInfo(
        incoming(QStringLiteral("a|mmp|anna"), 5, 50, 0, QStringLiteral("x")));
    EXPECT_FALSE(recorder.shown.last().withSound);
    time.clock.advance(1);
    notifier->showLocalNotificationForMsgInfo(
        incoming(QStringLiteral("a|mmp|anna"), 6, 60, 0, QStringLiteral("y")));
    EXPECT_TRUE(recorder.shown.last().withSound);
}

// What a notification shows of a message: a photo or a file by its kind's name; a text by its start, so a
// text of any length gives a short body; a name or a text whose direction overrides would reorder it
// ("U+202E evil U+202C .exe" reads "live.exe") without them, each part isolated from the other.
TEST_F(LocalNotifierTest, TheBodyIsShortAndPeerTextCannotReorderIt) {
    // The text is a link, yet the body must show the kind's name in its place. Type 500 gives the
    // photo's name and type 510 the file's.
    QVariantMap photo = incoming(QStringLiteral("a|mmp|anna"), 1, 1, 0, QStringLiteral("http://files/x"));
    photo.insert(kType, 500);
    QVariantMap file = photo;
    file.insert(kType, 510);
    notifier->showLocalNotificationForMsgInfo(photo);
    notifier->showLocalNotificationForMsgInfo(file);
    notifier->showLocalNotificationForMsgInfo(
        incoming(QStringLiteral("a|mmp|anna"), 2, 2, 0, QString(200'000, u'w') + QStringLiteral("16 tail")));
    // The overrides sit both in the text and in the last part of the pid, from which the contact
    // hook takes the name, so both ways into the body are tried.
    notifier->showLocalNotificationForMsgInfo(incoming(QString::fromUtf16(u"a|mmp|\u202Eevil\u202C.exe"), 3,
                                                       3, 0,
                                                       QString::fromUtf16(u"open \u202Egnp.exe\u202C")));
    ASSERT_EQ(recorder.shown.size(), 4);
    // Takes its argument by value because remove changes the string in place; the isolate marks
    // themselves are checked on the last body.
    const auto plain = [](QString body) { return body.remove(QChar(u'\u2068')).remove(QChar(u'\u2069')); };
    EXPECT_EQ(plain(recorder.shown[0].alertBody()), QStringLiteral("anna: Фотография"));
    EXPECT_EQ(plain(recorder.shown[1].alertBody()), QStringLiteral("anna: Файл"));
    const QString longBody = recorder.shown[2].alertBody();
    EXPECT_LE(longBody.size(), KVLocalNotificationRequest::kMaxBodyChars);
    EXPECT_TRUE(longBody.startsWith(QString::fromUtf16(u"\u2068anna\u2069: \u2068www")));
    EXPECT_FALSE(longBody.contains(QStringLiteral("tail")));
    const QString evil = recorder.shown[3].alertBody();
    EXPECT_FALSE(evil.contains(QChar(u'\u202E')));
    EXPECT_EQ(evil, QString::fromUtf16(u"\u2068evil.exe\u2069: \u2068open gnp.exe\u2069"));
}

TEST(LocalNotifierEmoji, CodesBecomeEmoji) {
    // These code points lie above U+FFFF, so each becomes a surrogate pair of two QChars; building
    // them from UTF-32 avoids writing the pairs by hand.
    const auto e = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a 8-) b"), QStringLiteral("a ") + e(0x1F60E) + QStringLiteral(" b")},
        {QStringLiteral(":-D:-D"), e(0x1F606) + e(0x1F606)},
        // The mark-up goes whole, its alternative text with it.
        {QStringLiteral("<SMILE>id=426 alt=':Улыбаюсь:'</SMILE>!"), e(0x1F600) + QStringLiteral("!")},
        {QStringLiteral(":-\\ и :Бомба:"), e(0x1F621) + QStringLiteral(" и ") + e(0x1F4A3)},
        {QStringLiteral("без смайлов"), QStringLiteral("без смайлов")},
    };
    // The cases cover codes that touch each other, a code at either end of the text, and a text
    // without codes, which must come back unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(KVLocalNotifier::convertTextualSmilesToEmoji(c.in), c.out) << c.in.toStdString();
    }
    // Null stays null, which a comparison with an empty string would not show, since QString
    // treats the two as equal.
    EXPECT_TRUE(KVLocalNotifier::convertTextualSmilesToEmoji(QString()).isNull());
}

} // namespace
