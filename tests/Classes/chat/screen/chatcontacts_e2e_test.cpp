// What a KVIM account's chats get from the loopback server, without a window: a conference's invitation,
// additions, departures and the user's removal become service rows with their texts while its member
// list follows, and a conference the user was taken out of refuses texts; leaving a conference ends its
// chat; a wake-up leaves as the network's wake-up and one that arrives becomes a row; a contact on the
// deny list reads as blocked and unblocking reaches the server; an open chat's header follows a lost
// connection.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatsendcontroller.h"
#include "Classes/chat/screen/chatviewcontroller.h"
#include "Classes/chat/screen/inputpanellayout.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpflags.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/kvim/wire.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace chatscreen;
using testnet::kvim::KvimServer;
using tivra::test::waitUntil;

namespace {

const QString kIvan = QStringLiteral("ivan@example.test");
const QString kMaria = QStringLiteral("maria@example.test");
const QString kSergey = QStringLiteral("sergey@example.test");

// Stands in for the chat screen so that the send controller can run without a window. It keeps the
// tags of the alerts it is asked to show, which lets a test see whether a command ended in an
// alert.
class SilentView : public ChatSendView {
public:
    QList<SendAlert> alerts;
    QString enteredText() const override { return {}; }
    void setEnteredText(const QString&) override {}
    void showSendAlert(const ChatAlertRequest& a) override { alerts << a.tag; }
    void openSmsEntry(const QString&, int) override {}
};

// Runs one account against a server inside the test process. Tests act through the server or the
// app, then poll with waitUntil, since results arrive asynchronously. Saved message infos pile up
// in the recording saver; a test notes their count before it acts and searches from there on.
class ChatContactsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterDataFolder(dir);
        // A fatal failure inside a helper leaves just that helper, so it has to be checked here to
        // stop the set-up.
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        testnet::ConfigWriter config;
        server.writeConfig(config);
        // The configuration names the running server, so it is written after the start and parsed
        // before the profiles connect. The account likewise has to be stored before startProfiles,
        // or there would be no profile at index 0.
        ASSERT_TRUE(platform::Config::instance().parse(config.text()));
        processing = apptest::startProcessing(dir, saver);
        apptest::storeAccount(QStringLiteral("kvim"), kIvan, QStringLiteral("ivan-demo"));
        ivan = apptest::startProfiles(true)->profileAtIndex(0);
        ivan->setImAgent(MCTextImAgent::create(ivan));
        // Tests use these contacts without a null check, so the set-up ends once the account is
        // connected and both are known.
        ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && buddy(kMaria) && buddy(kSergey); }, 10000));
    }
    void TearDown() override {
        // The profile is let go before the data folder is left, and the server stops last, so the
        // app's side is taken down while its server still runs.
        ivan.reset();
        apptest::leaveDataFolder(processing);
        server.stop();
    }
    BuddyPtr buddy(const QString& uid) const {
        return ProfilesManager::shared()->buddyWithPid(kIvan + QStringLiteral("|mmp|") + uid);
    }
    // The first info of `type` saved after the first `skip` infos.
    std::optional<QVariantMap> savedOfType(unsigned type, qsizetype skip = 0) const {
        // The loop walks its own copy of the list; infos saved meanwhile are found by the next
        // poll.
        const QList<QVariantMap> infos = saver->saved();
        for (qsizetype i = skip; i < infos.size(); ++i)
            if (infos[i].value(msginfo::kType).toUInt() == type)
                return infos[i];
        return std::nullopt;
    }
    // `skip` has to be counted before the action under test, or an older info of the same type is
    // returned at once. A time-out records a failure and gives an empty map, so the caller goes on
    // and its checks fail on empty values rather than crash.
    QVariantMap waitForType(unsigned type, qsizetype skip) {
        EXPECT_TRUE(waitUntil([&] { return savedOfType(type, skip).has_value(); }, 10000)) << type;
        return savedOfType(type, skip).value_or(QVariantMap{});
    }
    qsizetype savedCount() const { return saver->saved().size(); }
    OBJCMMP_Profile* kvim() const { return dynamic_cast<OBJCMMP_Profile*>(ivan.get()); }
    QString nick(const QString& uid, const BuddyPtr& conference) const {
        return ivan->someNickForParticipant(uid, conference.get());
    }
    // Each name goes into the first place still open, so the names must come in the order of the
    // places. The text is looked up by key, which keeps the comparison independent of the language
    // in use.
    static QString filled(const QString& key, const QStringList& names) {
        QString text = uikit::loc(key);
        for (const QString& name : names)
            text.replace(text.indexOf(QLatin1String("%@")), 2, name);
        return text;
    }
    // A member is named by its nickname in the conference, its name in the list, or its address,
    // whichever is known when the event is handled: its card may come in meanwhile.
    QStringList namesOf(const QString& uid, const BuddyPtr& conference) const {
        QStringList names{nick(uid, conference), uid};
        if (const BuddyPtr b = buddy(uid))
            names << b->displayName();
        return names;
    }
    // Accepts the text with any of the names the member may have had at that moment. On a mismatch
    // it reports the actual text itself, because the caller's check would show no more than a
    // false value.
    bool reads(const QVariant& text, const QString& key, const QString& uid,
               const BuddyPtr& conference) const {
        for (const QString& name : namesOf(uid, conference))
            if (text.toString() == filled(key, {name}))
                return true;
        ADD_FAILURE() << text.toString().toStdString();
        return false;
    }
    // Maria's entry in Ivan's list on the server.
    std::optional<KvimServer::Contact> serverEntry(const QString& address) const {
        // Any address in Ivan's list can be asked for, a conference's too. Each call reads the
        // server's list anew, so it can be polled; nullopt means there is no such entry.
        for (const KvimServer::Contact& c : server.contacts(kIvan))
            if (c.address == address)
                return c;
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the server, the
    // saver, the processing and the profile declared after it.
    QTemporaryDir dir;
    KvimServer server;
    // Shared between the message processing, which fills it, and the test, which reads it.
    std::shared_ptr<apptest::RecordingSaver> saver = std::make_shared<apptest::RecordingSaver>();
    std::unique_ptr<KVMsgProcessingManager> processing;
    AccountPtr ivan;
};

} // namespace

// The stages run on one conference and each needs the membership the one before it left: Sergey is
// added and leaves, Ivan is removed, is refused, and is asked back. The rows carry type 702 for an
// invitation or addition, 704 for a departure, 703 for the removal and 706 for the refused text.
TEST_F(ChatContactsEndToEnd, ConferenceEventsBecomeRowsAndTheMemberListFollows) {
    const QString address = server.createConference(kMaria, QStringLiteral("Планёрка"), {kIvan});
    BuddyPtr conference;
    ASSERT_TRUE(waitUntil([&] { return (conference = buddy(address)) != nullptr; }, 10000));
    const QVariantMap invited = waitForType(702, 0);
    EXPECT_TRUE(reads(invited.value("text"), QStringLiteral("User %@ invited you to multichat."), kMaria,
                      conference));
    // participant_uid names who acted and participants who was affected: here Maria invited Ivan.
    // A departure has one person in it, so its row carries no participants.
    EXPECT_EQ(invited.value("participant_uid").toString(), kMaria);
    EXPECT_EQ(invited.value("participants").toStringList(), QStringList{ivan->uid()});
    EXPECT_EQ(invited.value("buddy_pid").toString(), conference->pid());
    // The invitation is accepted: the server lists the conference for Ivan too.
    ASSERT_TRUE(waitUntil([&] { return serverEntry(address).has_value(); }, 10000));

    // The invitation was already saved as 702. Without this count the wait for the addition would
    // return that older row.
    qsizetype seen = savedCount();
    server.changeConferenceMembers(address, kMaria, {kSergey});
    const QVariantMap added = waitForType(702, seen);
    const QStringList participants = added.value("participants").toStringList();
    ASSERT_EQ(participants.size(), 1);
    // The row holds one of Sergey's possible names. The text below must use the very same one,
    // while Maria's name is again tried in each of its forms.
    EXPECT_TRUE(namesOf(kSergey, conference).contains(participants.first()));
    bool named = false;
    for (const QString& by : namesOf(kMaria, conference))
        named =
            named || added.value("text").toString() ==
                         filled(QStringLiteral("User %@ added to multichat: %@"), {by, participants.first()});
    EXPECT_TRUE(named) << added.value("text").toString().toStdString();
    EXPECT_EQ(added.value("participant_uid").toString(), kMaria);
    EXPECT_TRUE(conference->chatParticipants().contains(kSergey));

    seen = savedCount();
    server.leaveConference(address, kSergey);
    const QVariantMap left = waitForType(704, seen);
    EXPECT_TRUE(
        reads(left.value("text"), QStringLiteral("User %@ left from conference."), kSergey, conference));
    EXPECT_EQ(left.value("participant_uid").toString(), kSergey);
    EXPECT_FALSE(left.contains("participants"));
    EXPECT_FALSE(conference->chatParticipants().contains(kSergey));

    // The chat's header: a member's conference reads as online, one Ivan was taken out of says so, and
    // says it at once (as a change of presence).
    const BuddyChatPort header(conference);
    EXPECT_EQ(header.statusTitle(), uikit::loc(QStringLiteral("_chat_status_online")));
    int announced = 0;
    const auto presence = platform::NotificationCenter::instance().subscribe(
        kBuddyPresenceChangedNotification, nullptr, [&](const platform::Notification& n) {
            // The subscription hears the presence changes of other contacts as well, so the sender
            // is compared here.
            if (n.sender == conference.get())
                ++announced;
        });
    const QString removedTitle = uikit::loc(QStringLiteral("_chat_status_conference_removed"));

    seen = savedCount();
    server.changeConferenceMembers(address, kMaria, {}, {kIvan});
    const QVariantMap removed = waitForType(703, seen);
    EXPECT_TRUE(reads(removed.value("text"), QStringLiteral("User %@ deleted you from multichat."), kMaria,
                      conference));
    EXPECT_EQ(removed.value("participants").toStringList(), QStringList{ivan->uid()});
    // The row and the presence notice come separately; having the row does not mean that the
    // notice has been handled, so it gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return announced > 0; }, 10000));
    EXPECT_TRUE(conference->isRemovedFromConference());
    EXPECT_EQ(header.statusTitle(), removedTitle);
    EXPECT_FALSE(conference->canModifyConference());

    // Removed, Ivan can no longer write there: the server refuses, the chat says the conference is gone.
    // The refusal alone marks the conference too, as when the removal itself was missed.
    {
        // Clearing the mark by hand undoes the earlier removal on the app's side alone; the server
        // still counts Ivan out. The block ends the access to the contact before the message is
        // sent.
        const IMContactHandle handle = conference->cim();
        IMContactHandle::SafeAccessAs<IMMPContact> kvimContact(&handle);
        ASSERT_TRUE(kvimContact);
        kvimContact->removeMmpFlags(MmpFlags::RemovedFromConference);
    }
    // Shows that the cleared mark has reached the header. Otherwise the wait for the removed title
    // further down would be met by the old state and prove nothing about the refusal.
    EXPECT_NE(header.statusTitle(), removedTitle);
    announced = 0;
    seen = savedCount();
    // A nonzero result says that the message was taken for sending, not that it was delivered. The
    // refusal follows later as the 706 row.
    ASSERT_NE(ivan->sendMessage(conference.get(), QStringLiteral("кто здесь?")), 0u);
    const QVariantMap note = waitForType(706, seen);
    EXPECT_EQ(note.value("buddy_pid").toString(), conference->pid());
    // Sergey left and Ivan was removed, so Maria alone remains and the refused text has not
    // brought Ivan back.
    EXPECT_EQ(server.conferenceMembers(address), QStringList{kMaria});
    EXPECT_TRUE(waitUntil([&] { return header.statusTitle() == removedTitle; }, 10000));
    EXPECT_GT(announced, 0);

    // Asked back, Ivan is a member again.
    announced = 0;
    seen = savedCount();
    server.changeConferenceMembers(address, kMaria, {kIvan});
    waitForType(702, seen);
    EXPECT_TRUE(waitUntil([&] { return announced > 0; }, 10000));
    EXPECT_FALSE(conference->isRemovedFromConference());
    EXPECT_EQ(header.statusTitle(), uikit::loc(QStringLiteral("_chat_status_online")));
}

TEST_F(ChatContactsEndToEnd, LeavingAConferenceEndsItsChat) {
    const QString address = server.createConference(kMaria, QStringLiteral("Планёрка"), {kIvan});
    BuddyPtr conference;
    ASSERT_TRUE(waitUntil([&] { return (conference = buddy(address)) != nullptr; }, 10000));
    ConversationModelCollection* chats = ConversationModelCollection::collection();
    // The conversation has to exist beforehand, or its absence after the leave would show nothing.
    ASSERT_TRUE(chats->addModelForBuddy(conference));
    int removedPosts = 0;
    platform::Subscription removed = platform::NotificationCenter::instance().subscribe(
        kNotifyBuddyRemoved, nullptr, [&](const platform::Notification&) { ++removedPosts; },
        conference.get());

    // Joined: the server's answer gave the conference its number in Ivan's list.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The number is 0 until the server has answered. The handle is fetched again in each
            // poll, and a failed access counts as not ready.
            const IMContactHandle c = conference->cim();
            IMContactHandle::SafeAccessAs<MMPContact> kvim(&c);
            return kvim && kvim->id() != 0;
        },
        10000));
    BuddyChatPort(conference).leaveConference();
    // The chat goes at once, inside the leave; the server hears the departure after it.
    EXPECT_EQ(removedPosts, 1);
    EXPECT_FALSE(chats->modelForBuddy(conference));
    // The departure travels to the server, so unlike the two checks before it this one has to
    // wait.
    EXPECT_TRUE(waitUntil([&] { return !server.conferenceMembers(address).contains(kIvan); }, 10000));
    EXPECT_FALSE(serverEntry(address).has_value());
}

TEST_F(ChatContactsEndToEnd, WakeUpsLeaveAsTheNetworksSignalAndArriveAsRows) {
    const BuddyPtr maria = buddy(kMaria);
    // Drops what the login sent, so the search below sees packets from here on.
    server.clearReceived();
    BuddyChatPort port(maria);
    SilentView view;
    ChatSendController controller(port, view);
    controller.doAction(ChatAction::WakeUp);
    // The alert list is checked right after doAction returns: the command went through without a
    // message to the user.
    EXPECT_TRUE(view.alerts.isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const KvimServer::ReceivedPacket& p : server.received()) {
                if (p.type != testnet::kvim::MessageOut)
                    continue;
                // The reader moves forward with each call, so the flags must be read before the
                // address. A packet without the bit 0x4000 is passed over without reading its
                // address.
                testnet::kvim::Reader body(p.body);
                const quint32 flags = body.ul();
                if ((flags & 0x4000) && body.latin1() == kMaria)
                    return true;
            }
            return false;
        },
        10000));
    const QVariantMap sent = waitForType(701, 0);
    EXPECT_EQ(sent.value("buddy_pid").toString(), maria->pid());

    // One from Sergey becomes a row of his chat.
    const qsizetype seen = savedCount();
    server.deliverWakeUp(kSergey, kIvan);
    const QString sergey = buddy(kSergey)->pid();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QVariantMap& info : saver->saved().mid(seen))
                if (info.value(msginfo::kType).toUInt() == 701 && info.value(msginfo::kBuddyPid) == sergey)
                    return !info.value(msginfo::kIsOutgoing).toBool();
            return false;
        },
        10000));
}

TEST_F(ChatContactsEndToEnd, AContactOnTheDenyListReadsBlockedAndUnblockingReachesTheServer) {
    const BuddyPtr maria = buddy(kMaria);
    BuddyChatPort port(maria);
    EXPECT_FALSE(port.isBlocked());
    port.ignore();
    // The server's flag and the app's view of it change at different moments, so each gets its own
    // wait. The bit 0x10 in the entry's flags is the one that blocking sets and unblocking clears.
    ASSERT_TRUE(waitUntil([&] { return serverEntry(kMaria) && (serverEntry(kMaria)->flags & 0x10); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return port.isBlocked(); }, 10000));
    // Sergey is the control: blocking one contact must not make the others read as blocked.
    EXPECT_FALSE(BuddyChatPort(buddy(kSergey)).isBlocked());

    port.unblock();
    ASSERT_TRUE(
        waitUntil([&] { return serverEntry(kMaria) && !(serverEntry(kMaria)->flags & 0x10); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !port.isBlocked(); }, 10000));

    // Sergey put on the deny list from another device: the next list tells his open chat.
    const BuddyPtr sergey = buddy(kSergey);
    // The list is copied, one entry gets the bit, and everything is put back with its groups, so
    // the other entries stay as they were.
    QList<KvimServer::Contact> entries = server.contacts(kIvan);
    for (KvimServer::Contact& c : entries)
        if (c.address == kSergey)
            c.flags |= 0x10;
    server.setContactList(kIvan, server.groups(kIvan), entries);
    server.sendContactList(kIvan);
    EXPECT_TRUE(waitUntil([&] { return BuddyChatPort(sergey).isBlocked(); }, 10000));
}

TEST_F(ChatContactsEndToEnd, SomeoneBlockedWhoWritesAgainReadsBlockedAndUnblockingListsThemAgain) {
    IIMProfile* core = kvim()->cpp_profile();
    // The handle keeps the old contact reachable after the list has dropped it. It serves twice:
    // to see the blocked bit arrive on it, and to prove later that the new contact is a different
    // one.
    const IMContactHandle listed = core->contactByUid(kSergey);
    auto ignored = [](const IMContactHandle& h) {
        IMContactHandle::SafeAccessAs<MMPContact> c(&h);
        return c && (c->kvimFlags() & 0x10);
    };
    {
        // Blocking closes the chat: nothing holds his contact afterwards.
        BuddyChatPort port(buddy(kSergey));
        port.ignore();
    }
    ASSERT_TRUE(
        waitUntil([&] { return serverEntry(kSergey) && (serverEntry(kSergey)->flags & 0x10); }, 10000));
    // The list has let him go.
    ASSERT_TRUE(waitUntil([&] { return ignored(listed) && core->contactByUid(kSergey).isNull(); }, 10000));

    // His text makes a new not-in-list contact for him, which still reads as blocked.
    server.deliverText(kSergey, kIvan, QStringLiteral("Ответь!"));
    IMContactHandle again;
    // The found contact is assigned inside the condition, so after the wait `again` holds it. The
    // same pattern fills `written` below, as the app's object for the contact may come later than
    // the contact.
    ASSERT_TRUE(waitUntil([&] { return !(again = core->contactByUid(kSergey)).isNull(); }, 10000));
    EXPECT_FALSE(again == listed);
    BuddyPtr written;
    ASSERT_TRUE(waitUntil([&] { return (written = Buddy::onlyBuddyForContact(again)) != nullptr; }, 10000));
    BuddyChatPort port(written);
    EXPECT_TRUE(port.isBlocked());
    // The bit 0x100 is set as long as he is not in the list; the wait after unblocking expects it
    // to be gone.
    EXPECT_TRUE(port.coreFlags() & 0x100);
    EXPECT_EQ(port.displayName(), QStringLiteral("Сергей Кузнецов"));

    // Unblocking names his entry on the server, and he is listed again.
    port.unblock();
    ASSERT_TRUE(
        waitUntil([&] { return serverEntry(kSergey) && !(serverEntry(kSergey)->flags & 0x10); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !port.isBlocked() && !(port.coreFlags() & 0x100); }, 10000));
    const QList<KvimServer::Contact> entries = server.contacts(kIvan);
    // Unblocking has to change the entry that is there. If it added another one, the count would
    // be 2.
    EXPECT_EQ(std::count_if(entries.cbegin(), entries.cend(),
                            [](const KvimServer::Contact& c) { return c.address == kSergey; }),
              1);
}

TEST_F(ChatContactsEndToEnd, AContactsStatusPostBecomesARowAndItsAnswerReachesTheServerAsAReply) {
    const BuddyPtr maria = buddy(kMaria);
    // The server returns the post's id; the row must carry it, since the answer names the post by
    // it.
    const quint32 postId = server.deliverMicropost(kMaria, QStringLiteral("Уехала на дачу"));
    const QVariantMap row = waitForType(708, 0);
    EXPECT_EQ(row.value(msginfo::kBuddyPid).toString(), maria->pid());
    EXPECT_EQ(row.value(msginfo::kText).toString(), QStringLiteral("Уехала на дачу"));
    EXPECT_EQ(row.value(QStringLiteral("micropost_id1")).toUInt(), postId);

    // The row as the chat reads it back from the store.
    KVMessage stored;
    stored.type = 708;
    stored.peerBuddyPID = maria->pid();
    stored.text = row.value(msginfo::kText).toString();
    KVMicropostMessage post;
    post.postId1 = postId;
    post.postId = postId;
    post.senderEmail = kMaria;
    stored.micropost = post;
    const MCMsgPtr message = MCMsg::wrap(stored);
    server.clearReceived();
    QList<QVariantMap> reports;
    // Type and subtype are joined into one value, such as "Chat/MicropostSend", and added to a
    // copy of the report's own fields.
    MCTextImAgent::setEventLogger([&](const QString& type, const QString& subType, const QVariantMap& info) {
        QVariantMap r = info;
        r.insert(QStringLiteral("event"), QString(type + u'/' + subType));
        reports << r;
    });
    // The logger is static and writes into the local list above, so it must not outlive this test.
    // The destructor clears it on every way out, a failed ASSERT included, and runs before
    // `reports` is destroyed because it is declared after it.
    struct Restore {
        ~Restore() { MCTextImAgent::setEventLogger({}); }
    } restore;
    // The spaces around the text are there to be trimmed; the server has to receive it without
    // them.
    ASSERT_TRUE(BuddyChatPort(maria).replyToMicropost(message, QStringLiteral("  Хорошего отдыха! "), false));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The first post decides. While none has arrived the loop body does not run and the
            // poll goes on.
            for (const KvimServer::SentPost& p : server.postsSentBy(kIvan)) {
                // Kind 20 answers a post, named by its two ids.
                return p.kind == 20 && p.text == QStringLiteral("Хорошего отдыха!") && p.firstId == postId &&
                       p.secondId == 0;
            }
            return false;
        },
        10000));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].value(QStringLiteral("event")).toString(), QStringLiteral("Chat/MicropostSend"));
    EXPECT_EQ(reports[0].value(QStringLiteral("Type")).toString(), QStringLiteral("Reply"));
    EXPECT_TRUE(reports[0].contains(QStringLiteral("TextAverageLength")));
    // Nothing answers a post that is not one, nor an empty text.
    EXPECT_FALSE(BuddyChatPort(maria).replyToMicropost(message, QStringLiteral("  "), false));
    // The copy still holds the post's data and differs in its type alone, so it is the type 100
    // that makes the reply fail.
    KVMessage text = stored;
    text.type = 100;
    EXPECT_FALSE(BuddyChatPort(maria).replyToMicropost(MCMsg::wrap(text), QStringLiteral("да"), false));
}

TEST_F(ChatContactsEndToEnd, ANewMailCountReachesTheProfileScreensWithOneNewMailSound) {
    auto& center = platform::NotificationCenter::instance();
    int updates = 0;
    QStringList sounds;
    platform::Subscription info = center.subscribe(
        kNotificationUserInfoUpdate, nullptr, [&](const platform::Notification&) { ++updates; }, ivan.get());
    platform::Subscription sound =
        center.subscribe(kBridgeSoundNotification, nullptr, [&](const platform::Notification& n) {
            sounds << n.userInfo.value("sound").toString();
        });
    // The body is the unread count followed by two strings, in that order. A failed ASSERT in here
    // leaves the lambda alone, so the test would go on to the next wait.
    const auto newMail = [&](quint32 unread) {
        testnet::kvim::Writer mail;
        mail.ul(unread).s("maria@example.test").s("Отчёт");
        ASSERT_TRUE(server.inject(kIvan, 0x1048, mail.bytes()));
    };
    newMail(3);
    ASSERT_TRUE(waitUntil([&] { return !sounds.isEmpty(); }, 10000));
    EXPECT_EQ(kvim()->unreadMail(), 3);
    // The screens hear of it after the sound (queued behind it, maybe from another thread): wait for it.
    ASSERT_TRUE(waitUntil([&] { return updates >= 1; }, 10000));
    bool flushed = false;
    // Runs behind what is already queued for the main thread. Once the flag is set, updates left
    // over from the first letter have been counted; a late one could otherwise pass for the answer
    // to the second.
    platform::runOnMainQueue([&] { flushed = true; });
    ASSERT_TRUE(waitUntil([&] { return flushed; }, 10000));
    // The same count again is no new letter: it updates the screens without a sound.
    const int before = updates;
    newMail(3);
    ASSERT_TRUE(waitUntil([&] { return updates > before; }, 10000));
    // The sound comes before the update, so by now a second one would be in the list. One entry
    // for two equal counts is the proof.
    EXPECT_EQ(sounds, QStringList{kBridgeSoundLetter});
}

TEST_F(ChatContactsEndToEnd, ALoginIsAnnouncedOnceToItsListeners) {
    // The set-up has already logged in. The account goes offline first and the subscription
    // follows, so the list holds the new login alone.
    ivan->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !ivan->isConnected(); }, 10000));
    QList<const void*> logins;
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kProfileLoggedInNotification, nullptr, [&](const platform::Notification& n) { logins << n.sender; });
    ProfilesStatus::shared()->setManualStatus(1, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return !logins.isEmpty() && ivan->isConnected(); }, 10000));
    // Comparing whole lists checks both things at once: a single notice, and this profile as its
    // sender.
    EXPECT_EQ(logins, QList<const void*>{ivan.get()});
}

TEST_F(ChatContactsEndToEnd, NamesAndNumbersChangedInTheAppReachTheServersList) {
    const BuddyPtr maria = buddy(kMaria);
    ASSERT_TRUE(maria->updateNickName(QStringLiteral("Маша")));
    EXPECT_EQ(maria->displayName(), QStringLiteral("Маша"));
    ASSERT_TRUE(waitUntil([&] { return serverEntry(kMaria)->nickname == QStringLiteral("Маша"); }, 10000));

    // The number is given with a leading plus, while the server and the app's own list keep it
    // without one, so the checks look for the bare digits.
    maria->addContactPhoneNumber(QStringLiteral("+79160000001"));
    ASSERT_TRUE(waitUntil([&] { return serverEntry(kMaria)->phones.contains(QStringLiteral("79160000001")); },
                          10000));
    // The app's copy is checked once the server's is empty; both have to lose the number.
    maria->clearPhoneNumbes();
    ASSERT_TRUE(waitUntil([&] { return serverEntry(kMaria)->phones.isEmpty(); }, 10000));
    EXPECT_FALSE(maria->phoneNumbers().contains(QStringLiteral("79160000001")));
}

// A lost connection takes the account's contacts offline with it, though no presence of theirs arrives:
// the header of a chat open on one of them says so within the 5 s the rest of the app takes.
TEST_F(ChatContactsEndToEnd, AnOpenChatsHeaderSaysOfflineOnceTheConnectionIsLost) {
    const QString echoUid = QString::fromLatin1(testnet::kvim::kEchoBot); // always online
    BuddyPtr echo;
    ASSERT_TRUE(waitUntil([&] { return (echo = buddy(echoUid)) && echo->isOnline(); }, 10000));
    // In force until the test ends, and created before the window so that showing the screen is
    // covered too.
    platform::ui::InstantAnimations instant;
    platform::ui::Window window;
    window.resize(360, 640);
    auto* chat = new ChatViewController(echo);
    window.setRootScreen(new platform::ui::NavigationStack(chat));
    window.show();
    // The header is read after the screen has appeared, so the first comparison does not catch it
    // half set up.
    ASSERT_TRUE(waitUntil([&] { return chat->isAppeared(); }));
    const auto subtitle = [&] { return chat->gradTitleView()->subTitle(); };
    EXPECT_EQ(subtitle(), QStringLiteral("в сети"));

    // TearDown stops the server once more, so stop() has to bear a second call.
    server.stop();
    // The loss itself gets a long wait of its own. The 5 s below start after it and so measure
    // just how far the header lags behind the contact's state.
    ASSERT_TRUE(waitUntil([&] { return !ivan->isConnected() && echo->isOffline(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return subtitle() == QStringLiteral("не в сети"); }, 5000))
        << subtitle().toStdString();
}

TEST_F(ChatContactsEndToEnd, TheInputStateIsTheConversationsOwnAndAbsentWithoutOne) {
    const BuddyPtr maria = buddy(kMaria);
    BuddyChatPort port(maria);
    ConversationModelCollection* chats = ConversationModelCollection::collection();
    // The set-up opens no conversation for Maria. This is the starting point the next checks need.
    ASSERT_FALSE(chats->modelForBuddy(maria));
    EXPECT_FALSE(port.inputState().has_value());
    ConversationInputState state;
    state.text = QStringLiteral("черновик");
    // With no conversation to hold it the state is dropped, and saving a draft must not create one
    // as a side effect.
    port.setInputState(state);
    EXPECT_FALSE(chats->modelForBuddy(maria)) << "no conversation is made for it";

    const ConversationModelPtr chat = chats->addModelForBuddy(maria);
    ASSERT_TRUE(chat);
    // A new conversation has an input state from the start, even though nothing was stored in it
    // yet.
    ASSERT_TRUE(port.inputState().has_value());
    state.keepsLastVisibleRow = true;
    state.lastVisibleRow = 4;
    port.setInputState(state);
    // Read back both from the conversation and through the port: the two must show one and the
    // same state, with the draft text set earlier still in it.
    EXPECT_EQ(chat->inputState(), state);
    EXPECT_EQ(port.inputState(), state);
}
