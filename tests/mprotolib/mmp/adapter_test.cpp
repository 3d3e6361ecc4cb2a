// KVIM profiles driven through their adapters against the loopback network: the server list becomes
// the profile's tree, texts reach the other profile, acknowledgements name the sender's operation,
// presence and conferences update the contacts.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpprotocol.h"
#include "testnet/kvim/kvimserver.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using tivra::test::waitUntil;
using Contact = IMContactHandle::SafeAccessAs<MMPContact>;

namespace {

// Logs the outcome of each edit as a word and a status number, where the tests expect 0 for
// success. Tests declare one before they start an edit and have no separate step to register it.
// QStringList::contains compares whole entries, so waiting for "renamed 0" is not satisfied by a
// rename that ended with another status.
struct Edits : MMPCLOperationsObserver {
    QStringList log;
    void handleContactRenamed(unsigned, IMContactHandle, unsigned s) override {
        log << QString("renamed %1").arg(s);
    }
    void handleContactMoved(unsigned, IMContactHandle, unsigned s) override {
        log << QString("moved %1").arg(s);
    }
    void handleContactRemoved(unsigned, IMContactHandle, unsigned s) override {
        log << QString("removed %1").arg(s);
    }
    void handleContactAdded(unsigned, IMContactHandle, unsigned s) override {
        log << QString("added %1").arg(s);
    }
    void ignoreFlagAdded(unsigned, IMContactHandle, unsigned s) override {
        log << QString("ignored %1").arg(s);
    }
    void ignoreFlagRemoved(unsigned, IMContactHandle, unsigned s) override {
        log << QString("unignored %1").arg(s);
    }
};

struct Events : IncomingMessageObserver, ContactListLoadedObserver, PresenceObserver {
    QStringList log;
    // Operation numbers are kept apart from the log, whose "ack" entries carry only the status, so
    // a test can ask whether its own operation was acknowledged.
    QList<unsigned> acks;
    IMContactHandle lastContact;
    void handleIncomingMessage(IMContactHandle contact, IMMessageHandle message) override {
        lastContact = contact;
        IMMessageHandle::SafeAccessAs<> m(message);
        Contact c(&contact);
        // The suffix is there for an SMS only, giving for example "message +79161234567@phone
        // ответ sms +79161234567": first the contact that the text was assigned to, then the
        // number it came from.
        log << "message " + c->uid() + " " + m->text + (m->sms ? " sms " + m->from : QString());
    }
    // The archive id is part of the entry so that a test can match it with the one the server
    // gave. After the receipt is confirmed, the offline test waits for the server's stored count
    // to fall to zero.
    void handleIncomingOfflineMessage(IMContactHandle contact, IMMessageHandle message) override {
        IMMessageHandle::SafeAccessAs<> m(message);
        Contact c(&contact);
        log << "offline " + c->uid() + " " + m->text + " " + m->archiveId;
        confirmReceipt(m->receipt); // as the app does once the message is on disk
    }
    void handleMessageAck(IIMProfile*, unsigned opid, unsigned status) override {
        acks << opid;
        log << QString("ack %1").arg(status);
    }
    void handleAuthMessage(IIMProfile*, IMContactHandle, QString requester, QString,
                           IMMessageHandle) override {
        log << "authRequest " + requester;
    }
    void handleContactListLoaded(IIMProfile* p, IMContactHandleList) override { log << "loaded " + p->uid(); }
    void handlePresence(IMContactHandle contact) override {
        Contact c(&contact);
        log << QString("presence %1 %2").arg(c->uid()).arg(c->status());
    }
};

// Runs each test against its own server and an empty storage directory, with one Events object
// listening throughout. Tests sign profiles in, wait for the list to load, act, and then wait for
// a log entry, a packet at the server or a changed contact. Work goes on in the sessions
// meanwhile, so a result is polled for with waitUntil and not read straight after the call.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before a profile exists, so that what profiles keep on disk lands in this test's
        // directory.
        IMProfilesManager::setStorageDirectory(dir.path());
        MPL::MMPProtocol::install();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }
    void TearDown() override {
        // GoogleTest calls TearDown before it destroys the fixture, so the profiles go while the
        // server, the log and the directory still exist. A test that deletes a profile itself must
        // keep it out of this list, or it would be deleted twice.
        for (MMPProfile* p : profiles)
            delete p;
        MMPProfile::setSessionMaker({});
        IMProfilesManager::setStorageDirectory({});
    }
    // Returns at once, without waiting for the login to succeed; callers wait for loaded() or for
    // a rejection. The account and the server's address are set before the status, because going
    // online is what uses them. The fixture owns the profile.
    MMPProfile* signIn(const QString& login, const QString& password) {
        auto* p = new MMPProfile(IMProfilesManager::instance()->mmpFactory(),
                                 QMThreadsPool::instance()->currentThread());
        profiles << p;
        p->setLoginData(login, password);
        p->setServer(QStringLiteral("127.0.0.1"), server.addressPort(), false);
        p->setStatus(1, false, {}, {});
        return p;
    }
    // Stays true once the entry is in the log. To wait for another list, a test clears the log
    // before it has the list sent; clearing afterwards could throw away the entry it waits for.
    bool loaded(const QString& login) const { return events.log.contains("loaded " + login); }
    // Null handles give an empty name. The name is returned as a copy, so the contact's access
    // ends with the call.
    static QString nameOf(const IMContactHandle& h) {
        Contact c(&h);
        return c ? c->displayName() : QString();
    }
    static QString groupNameOf(MMPProfile* p, const IMContactHandle& h) {
        return nameOf(p->groupForContact(h));
    }

    // Members are destroyed from the last to the first, so the directory is removed after the
    // server and the log are gone.
    QTemporaryDir dir;
    testnet::kvim::KvimServer server;
    Events events;
    QList<MMPProfile*> profiles;
};

} // namespace

TEST_F(AdapterTest, ServerListsBecomeTheTreeAndErrorListsChangeNothing) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    // These handles are kept through the whole test, so that later checks can tell a moved contact
    // from a new one with the same address.
    const IMContactHandle maria = ivan->contactByUid("maria@example.test");
    const IMContactHandle sergey = ivan->contactByUid("sergey@example.test");
    ASSERT_FALSE(maria.isNull());
    EXPECT_EQ(nameOf(maria), QStringLiteral("Мария Смирнова"));
    EXPECT_EQ(groupNameOf(ivan, maria), QStringLiteral("Друзья"));
    EXPECT_EQ(groupNameOf(ivan, sergey), QStringLiteral("Работа"));
    EXPECT_FALSE(ivan->contactByUid("+79161234567@phone").isNull());

    // A second list moves Maria to the other group and drops Olga: the same object moves.
    using testnet::kvim::KvimServer;
    // The second field of a contact is the position of its group, counted from 0: 1 puts both
    // under "Работа". Olga is left out, which is how a list removes a contact.
    server.setContactList("ivan@example.test", {KvimServer::Group{"Друзья"}, KvimServer::Group{"Работа"}},
                          {KvimServer::Contact{0x200, 1, "maria@example.test", "Мария Смирнова"},
                           KvimServer::Contact{0x200, 1, "sergey@example.test", "Сергей Кузнецов"}});
    events.log.clear();
    server.sendContactList("ivan@example.test");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 5000));
    EXPECT_TRUE(ivan->contactByUid("maria@example.test") == maria);
    EXPECT_EQ(groupNameOf(ivan, maria), QStringLiteral("Работа"));
    EXPECT_TRUE(ivan->contactByUid("olga@example.test").isNull());

    // Maria put on the deny list elsewhere: she leaves the list, and her object, which an open chat may
    // hold, reads as ignored.
    server.setContactList("ivan@example.test", {KvimServer::Group{"Друзья"}, KvimServer::Group{"Работа"}},
                          {KvimServer::Contact{0x210, 1, "maria@example.test", "Мария Смирнова"},
                           KvimServer::Contact{0x200, 1, "sergey@example.test", "Сергей Кузнецов"}});
    events.log.clear();
    server.sendContactList("ivan@example.test");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 5000));
    // The lookup by address no longer finds her, yet the handle taken at the start still works and
    // is read below.
    EXPECT_TRUE(ivan->contactByUid("maria@example.test").isNull());
    quint32 mariasNumber = 0;
    {
        Contact m(&maria);
        // Her flags went from 0x200 to 0x210, so only the 0x10 bit was added. Sergey's stayed
        // 0x200, which makes him the control.
        EXPECT_TRUE(m->kvimFlags() & 0x10);
        mariasNumber = m->id();
        Contact s(&sergey);
        EXPECT_FALSE(s->kvimFlags() & 0x10);
    }

    // She writes anyway: the contact made for her text is not listed, reads as ignored and carries her
    // number and name on the server, which unblocking names.
    server.deliverText("maria@example.test", "ivan@example.test", QStringLiteral("всё равно пишу"));
    ASSERT_TRUE(
        waitUntil([&] { return events.log.contains("message maria@example.test всё равно пишу"); }, 5000));
    const IMContactHandle again = ivan->contactByUid("maria@example.test");
    ASSERT_FALSE(again.isNull());
    {
        Contact a(&again);
        EXPECT_TRUE(a->hasFlag(ContactFlags::Temporary));
        EXPECT_TRUE(a->kvimFlags() & 0x10);
        // Without this check the next one would also pass if both numbers were 0, that is, if no
        // number had been kept at all.
        EXPECT_NE(mariasNumber, 0u);
        EXPECT_EQ(a->id(), mariasNumber);
        EXPECT_EQ(a->displayName(), QStringLiteral("Мария Смирнова"));
    }

    // An error list keeps the tree as it is.
    server.sendContactList("ivan@example.test", 1);
    // Expected to time out: the wait looks for Sergey's disappearance and passes only when 300 ms
    // go by without it. The group is checked afterwards, since he could have stayed but moved.
    EXPECT_FALSE(waitUntil([&] { return ivan->contactByUid("sergey@example.test").isNull(); }, 300));
    EXPECT_EQ(groupNameOf(ivan, sergey), QStringLiteral("Работа"));
}

// Contacts that a list names with the same status fields share them: a change of one contact's fields
// stays its own, and a later list keeps the phones that one contact's card brought beside them.
TEST_F(AdapterTest, ListedStatusFieldsChangeForOneContactAlone) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    const IMContactHandle maria = ivan->contactByUid("maria@example.test");
    const IMContactHandle sergey = ivan->contactByUid("sergey@example.test");
    ASSERT_FALSE(maria.isNull());
    ASSERT_FALSE(sergey.isNull());
    // Maria's card, asked for after the list, brings her phones.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Access is taken anew at each poll and given up before the next wait, so the contact
            // is not held locked while the session has the card to write into it.
            Contact m(&maria);
            return !m->anketaPhones().isEmpty();
        },
        5000));
    QString cardPhones;
    {
        Contact m(&maria);
        Contact s(&sergey);
        cardPhones = m->anketaPhones();
        EXPECT_EQ(m->statusUri(), QStringLiteral("status_offline"));
        EXPECT_EQ(s->statusUri(), QStringLiteral("status_offline"));
        // Both contacts start with equal fields. Writing through one must give it a copy of its
        // own first, otherwise Sergey would show Maria's title as well.
        m->setStatusTitle(QStringLiteral("Занята"));
        EXPECT_TRUE(s->statusTitle().isEmpty());
        EXPECT_NE(s->anketaPhones(), cardPhones);
    }

    events.log.clear();
    server.sendContactList("ivan@example.test");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 5000));
    {
        Contact m(&maria);
        Contact s(&sergey);
        // The new list replaces the title set by hand with its own empty one, while the phones,
        // which came from the card and not from the list, have to survive the same update.
        EXPECT_TRUE(m->statusTitle().isEmpty());
        EXPECT_EQ(m->statusUri(), QStringLiteral("status_offline"));
        EXPECT_EQ(m->anketaPhones(), cardPhones);
        EXPECT_NE(s->anketaPhones(), cardPhones);
        // The same check in the other direction and after the second list, when the two may share
        // their fields again.
        s->setUserAgent(QStringLiteral("client=\"x\""));
        EXPECT_TRUE(m->userAgent().isEmpty());
    }
}

TEST_F(AdapterTest, TextsBothWaysAcksNameTheSendersOperation) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    ASSERT_TRUE(
        waitUntil([&] { return loaded("ivan@example.test") && loaded("maria@example.test"); }, 10000));
    IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
    // The number is made by the caller and passed along with the text; the acknowledgement has to
    // come back with this number, not with one of the protocol's own.
    const unsigned opid = ops->createOperation(30);
    ivan->sendMessage(ivan->contactByUid("maria@example.test"), QStringLiteral("Привет"), opid);
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("message ivan@example.test Привет"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return events.acks.contains(opid); }, 5000));
    EXPECT_TRUE(events.log.contains("ack 0"));
    // The handle reported with the text must be the contact in Maria's own tree, not a second
    // object for the same address.
    EXPECT_TRUE(events.lastContact == maria->contactByUid("ivan@example.test"));
    // Maria's receipt of that text comes on her session's thread and may reach the server after the text
    // is seen here: it is awaited, so that it is not counted with the stranger's below.
    ASSERT_TRUE(
        waitUntil([&] { return server.receivedTypes("maria@example.test").count(0x1011) >= 1; }, 5000));

    // A stranger's text makes one not-in-list contact, is acknowledged and asks for its card once.
    server.clearReceived();
    server.deliverText("stranger@example.test", "maria@example.test", QStringLiteral("кто я?"));
    server.deliverText("stranger@example.test", "maria@example.test", QStringLiteral("снова"));
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("message stranger@example.test снова"); }, 5000));
    const IMContactHandle stranger = maria->contactByUid("stranger@example.test");
    ASSERT_FALSE(stranger.isNull());
    {
        Contact c(&stranger);
        EXPECT_TRUE(c->hasFlag(ContactFlags::Temporary));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            // Counts only grow until they are cleared, so a second card request would make the ==
            // 1 false for good and the wait would run out. The receipts use >= 2, and the exact
            // number is checked after the wait.
            return server.receivedTypes("maria@example.test").count(0x1011) >= 2 &&
                   server.receivedTypes("maria@example.test").count(0x1029) == 1;
        },
        // Up to 20 s: the sanitizers' builds on a loaded machine are slow.
        20000));
    // Each text is acknowledged once.
    EXPECT_EQ(server.receivedTypes("maria@example.test").count(0x1011), 2);
}

TEST_F(AdapterTest, PresenceAndDisconnection) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    ASSERT_TRUE(
        waitUntil([&] { return loaded("ivan@example.test") && loaded("maria@example.test"); }, 10000));
    maria->setStatus(3, false, {}, {});
    // Seen first with status 3, so that the fall to 0 below is a real change and not the state she
    // started in.
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("presence maria@example.test 3"); }, 5000));
    server.dropConnections();
    const IMContactHandle m = ivan->contactByUid("maria@example.test");
    ASSERT_TRUE(waitUntil(
        [&] {
            // Polled on the contact itself, as the test needs the state it ends in and not a
            // certain entry in the log.
            Contact c(&m);
            return c->status() == 0;
        },
        5000));
}

TEST_F(AdapterTest, TextSentWhileTheServerIsDownArrivesOnceAcrossTwoRestarts) {
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("maria@example.test"); }, 10000));
    server.stop();
    {
        // Not made by signIn: this profile is deleted in the test and must not be in the fixture's
        // list. It is not given a status either, so the text is handed over before any login.
        auto* ivan = new MMPProfile(IMProfilesManager::instance()->mmpFactory(),
                                    QMThreadsPool::instance()->currentThread());
        ivan->setLoginData("ivan@example.test", "ivan-demo");
        ivan->setServer(QStringLiteral("127.0.0.1"), server.addressPort(), false);
        // No contact list has been loaded in this profile, so the recipient is made by address.
        const IMContactHandle to = ivan->makeTemporaryContact("maria@example.test");
        ivan->sendMessage(to, QStringLiteral("пока"),
                          IMProfilesManager::operationsManagerInstance()->createOperation(30));
        // A condition that is never true turns waitUntil into a plain pause of 200 ms; its result
        // is ignored on purpose.
        waitUntil([] { return false; }, 200);
        delete ivan;
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    maria->setStatus(1, false, {}, {});
    // The first round is there to deliver the text kept from the deleted profile, the second to
    // show that it is not sent again.
    for (int restart = 0; restart < 2; ++restart) {
        auto* ivan = new MMPProfile(IMProfilesManager::instance()->mmpFactory(),
                                    QMThreadsPool::instance()->currentThread());
        ivan->setLoginData("ivan@example.test", "ivan-demo");
        ivan->setServer(QStringLiteral("127.0.0.1"), server.addressPort(), false);
        // Brings back what the earlier profile with this login left in storage. It comes before
        // the status, so that the kept text is there when the session starts.
        ivan->load();
        ivan->setStatus(1, false, {}, {});
        // The log is not cleared between rounds, so the entry must be there once after the first
        // and twice after the second.
        ASSERT_TRUE(
            waitUntil([&] { return events.log.count("loaded ivan@example.test") == restart + 1; }, 10000));
        // Leaves time for the text, or a wrong repeat of it, to travel before the profile is
        // deleted.
        waitUntil([] { return false; }, 800);
        delete ivan;
    }
    // Counted over both rounds: 0 would mean that the text was lost with the first profile, 2 that
    // the second restart sent it again.
    EXPECT_EQ(events.log.count("message ivan@example.test пока"), 1);
}

TEST_F(AdapterTest, EditsChangeTheTreeOnTheServersYesAndAuthorizationRequests) {
    Edits edits;
    // Petr needs an account before he signs in. He is not on Ivan's list, which makes him the
    // stranger further down.
    server.addAccount("petr@example.test", "petr-demo", QStringLiteral("Пётр"));
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    MMPProfile* petr = signIn("petr@example.test", "petr-demo");
    ASSERT_TRUE(waitUntil(
        [&] {
            return loaded("ivan@example.test") && loaded("maria@example.test") && loaded("petr@example.test");
        },
        10000));
    IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
    const IMContactHandle m = ivan->contactByUid("maria@example.test");
    // The edit is a request to the server. The name is checked after "renamed 0", because the tree
    // follows the answer and not the call.
    ivan->renameContact(m, QStringLiteral("Маша"), ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("renamed 0"); }, 5000));
    EXPECT_EQ(nameOf(m), QStringLiteral("Маша"));

    IMContactHandle work;
    // Finds the group by its shown name. The handle stays null if no group has it, and the
    // assertion after the loop stops the test before the move.
    for (const IMContactHandle& g : ivan->groupsList())
        if (nameOf(g) == QStringLiteral("Работа"))
            work = g;
    ASSERT_FALSE(work.isNull());
    ivan->moveContact(m, work, ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("moved 0"); }, 5000));
    EXPECT_TRUE(ivan->groupForContact(m) == work);
    {
        // The next modify names the new group.
        qint32 target = -1;
        {
            Contact g(&work);
            target = g->groupId();
        }
        Contact c(&m);
        EXPECT_EQ(c->groupId(), target);
    }

    const IMContactHandle olga = ivan->contactByUid("olga@example.test");
    ivan->removeContact(olga, ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("removed 0"); }, 5000));
    EXPECT_TRUE(ivan->contactByUid("olga@example.test").isNull());

    // A listed contact's request is granted without asking; a stranger's is shown.
    server.clearReceived();
    maria->requestAuthorization("ivan@example.test", QStringLiteral("можно?"), false);
    ASSERT_TRUE(waitUntil([&] { return server.receivedTypes("ivan@example.test").contains(0x1020); }, 5000));
    // Looked at after the grant has reached the server, when the request has been dealt with;
    // checked earlier, a missing entry would prove nothing.
    EXPECT_FALSE(events.log.contains("authRequest maria@example.test"));
    petr->requestAuthorization("ivan@example.test", QStringLiteral("добавь меня"), false);
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("authRequest petr@example.test"); }, 5000));
    // This handle is used again after the add: the temporary contact itself must become the listed
    // one, since an open chat may hold it.
    const IMContactHandle p = ivan->contactByUid("petr@example.test");
    {
        Contact c(&p);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->hasFlag(ContactFlags::Temporary));
    }

    // Added, the stranger is listed: no longer temporary, waiting for Petr's authorization.
    ivan->addContact(QStringLiteral("petr@example.test"), QStringLiteral("Пётр"), QString(), work, 0,
                     ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("added 0"); }, 5000));
    {
        // The contact's lock is let go before the profile's is taken, in the order the profile takes them.
        Contact c(&p);
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->hasFlag(ContactFlags::Temporary));
        EXPECT_TRUE(c->hasFlag(ContactFlags::AwaitingAuth));
    }
    EXPECT_TRUE(ivan->groupForContact(p) == work);
}

// Once Ivan ignores Maria, nothing she sends reaches him, live or stored while he is away, until he takes
// the mark off. Sergey's text sent after hers comes down the same connection: it shows hers is not coming.
TEST_F(AdapterTest, AnIgnoredContactsTextsNeverArriveUntilTheMarkIsTakenOff) {
    // Declared before the first edit, so that its outcome is not missed.
    Edits edits;
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    MMPProfile* sergey = signIn("sergey@example.test", "sergey-demo");
    ASSERT_TRUE(waitUntil(
        [&] {
            return loaded("ivan@example.test") && loaded("maria@example.test") &&
                   loaded("sergey@example.test");
        },
        10000));
    IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
    // Kept because the lookup by address stops finding her once she is ignored, and the handle is
    // needed later to take the mark off.
    const IMContactHandle m = ivan->contactByUid("maria@example.test");
    ivan->addToIgnoreList(m, ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("ignored 0"); }, 5000));
    EXPECT_TRUE(ivan->contactByUid("maria@example.test").isNull());

    // Her text is taken from her (acknowledged, so she learns nothing) and dropped.
    const unsigned sent = ops->createOperation(30);
    maria->sendMessage(maria->contactByUid("ivan@example.test"), QStringLiteral("ты тут?"), sent);
    ASSERT_TRUE(waitUntil([&] { return events.acks.contains(sent); }, 5000));
    sergey->sendMessage(sergey->contactByUid("ivan@example.test"), QStringLiteral("после неё"),
                        ops->createOperation(30));
    ASSERT_TRUE(
        waitUntil([&] { return events.log.contains("message sergey@example.test после неё"); }, 5000));
    EXPECT_FALSE(events.log.contains("message maria@example.test ты тут?"));
    // A dropped text must leave no trace: a temporary contact made for it would show her in spite
    // of the mark.
    EXPECT_TRUE(ivan->contactByUid("maria@example.test").isNull()) << "nothing of hers made a contact";

    // Nor is one kept for him while he is offline.
    ivan->setStatus(0, false, {}, {});
    // The server has to know that he is away before the next text is sent, otherwise the text
    // would take the live path and the check of stored texts would show nothing.
    ASSERT_TRUE(waitUntil([&] { return !server.isOnline("ivan@example.test"); }, 5000));
    const unsigned whileAway = ops->createOperation(30);
    maria->sendMessage(maria->contactByUid("ivan@example.test"), QStringLiteral("пока тебя нет"), whileAway);
    ASSERT_TRUE(waitUntil([&] { return events.acks.contains(whileAway); }, 5000));
    // Read after the acknowledgement, by which time the server has taken the text and decided
    // whether to keep it.
    EXPECT_EQ(server.offlineCount("ivan@example.test"), 0);

    // Back online and the mark taken off, her texts arrive again.
    events.log.clear();
    ivan->setStatus(1, false, {}, {});
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    // Waits for the new list first, so that the change is made on the state this login brought.
    ivan->removeFromIgnoreList(m, ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return edits.log.contains("unignored 0"); }, 5000));
    maria->sendMessage(maria->contactByUid("ivan@example.test"), QStringLiteral("снова я"),
                       ops->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("message maria@example.test снова я"); }, 5000));
    EXPECT_FALSE(events.log.contains("message maria@example.test пока тебя нет"));
}

TEST_F(AdapterTest, ConferenceInvitationMakesTheContactAndAcceptsIt) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    ASSERT_TRUE(
        waitUntil([&] { return loaded("ivan@example.test") && loaded("maria@example.test"); }, 10000));
    server.clearReceived();
    // The test starts the conference on the session and not through the profile. The cast is
    // unchecked and relies on SetUp having installed MMPProtocol as the maker of sessions.
    auto* mariaSession = static_cast<MPL::MMPProtocol*>(maria->session());
    mariaSession->createConference({"ivan@example.test"}, QStringLiteral("Чат"), 1);
    IMContactHandle conf;
    // Fetched once, outside the poll, so that the condition takes access to the group alone and
    // not to the profile as well.
    const IMContactHandle conferences = ivan->conferencesGroup();
    ASSERT_TRUE(waitUntil(
        [&] {
            IMContactHandle::SafeAccessAs<IIMContact> g(&conferences);
            // The list must not be empty when first() is called on it, and until the invitation
            // arrives it is.
            if (g && !g->base()->children().isEmpty())
                conf = g->base()->children().values().first();
            return !conf.isNull();
        },
        5000));
    // The profile accepts by itself: the test makes no call on Ivan's side.
    ASSERT_TRUE(waitUntil([&] { return server.receivedTypes("ivan@example.test").contains(0x1019); }, 5000));
    QString address;
    {
        Contact c(&conf);
        EXPECT_TRUE(c->hasFlag(ContactFlags::Conference));
        // Copied out, so that the contact is not held during the calls and waits that follow.
        address = c->uid();
    }
    // Members added by the owner reach the invited member's list.
    mariaSession->addMultichatMembers(address, {"sergey@example.test"});
    ASSERT_TRUE(waitUntil(
        [&] {
            Contact c(&conf);
            return c->chat()->members().contains("sergey@example.test");
        },
        5000));
}

TEST_F(AdapterTest, OfflineMessagesAndSmsFromPhoneContactsAndGivenNumbers) {
    // Sent before Ivan signs in, so the server has to store it. The archive id is read straight
    // away, while this is still the last text stored.
    server.deliverText("maria@example.test", "ivan@example.test", QStringLiteral("пока тебя не было"));
    const QString archive = server.lastArchiveId();
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The client reports the archive id in lower case, so the server's form is lowered
            // before the comparison.
            return events.log.contains("offline maria@example.test пока тебя не было " + archive.toLower());
        },
        5000));
    // Deleted on the server once read.
    EXPECT_TRUE(waitUntil([&] { return server.offlineCount("ivan@example.test") == 0; }, 5000));

    // An SMS reply names the bare number; it reaches the phone contact ("number@phone").
    QByteArray body;
    // Appends a number as four little-endian bytes: 7 becomes 07 00 00 00.
    auto ul = [&](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        body.append(b, 4);
    };
    // Appends a length and then the bytes: "+79161234567" becomes 0C 00 00 00 and its 12
    // characters. An empty array leaves just four zero bytes, so the fields after it keep their
    // place.
    auto lps = [&](const QByteArray& b) {
        ul(quint32(b.size()));
        body.append(b);
    };
    const QString text = QStringLiteral("ответ");
    // 0x1009 with the SMS flag, message number `id`, from `number`.
    auto sms = [&](quint32 id, const QByteArray& number) {
        // The lambdas share one body, which is emptied here so that the second SMS does not begin
        // with the first.
        body.clear();
        ul(id);
        ul(0x800);
        lps(number);
        // The text goes as UTF-16. size() counts 16-bit units, so the length in bytes is twice
        // that: 10 for the five letters of this text.
        lps(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        lps({});
        lps({});
        // Eight bytes that differ from one SMS to the next in the last one: number 7 ends in 'H'
        // and number 8 in 'I', so the second is not taken for a repeat of the first.
        body.append("ABCDEFG", 7);
        body.append(char('A' + id));
        return server.inject("ivan@example.test", 0x1009, body);
    };
    ASSERT_TRUE(sms(7, "+79161234567"));
    EXPECT_TRUE(waitUntil(
        [&] { return events.log.contains("message +79161234567@phone ответ sms +79161234567"); }, 5000));

    // One from a number Ivan gave Maria reaches her: it answers an SMS sent from her chat.
    const IMContactHandle maria = ivan->contactByUid("maria@example.test");
    // The number is given without a plus, while the SMS below comes from "+79165550101"; the two
    // spellings must lead to the same contact.
    ivan->addContactPhone(maria, QStringLiteral("79165550101"));
    // The phone has to be on the contact before the SMS arrives, otherwise the number would belong
    // to nobody on the list.
    ASSERT_TRUE(waitUntil(
        [&] {
            Contact m(&maria);
            return m->phones().contains(QStringLiteral("79165550101"));
        },
        5000));
    ASSERT_TRUE(sms(8, "+79165550101"));
    EXPECT_TRUE(waitUntil(
        [&] { return events.log.contains("message maria@example.test ответ sms +79165550101"); }, 5000));
}

TEST_F(AdapterTest, RefusedLoginIsRememberedAcrossARestart) {
    // Lives through both parts of the test, but only the first one counts with it: there the
    // refusal comes from the server.
    struct Rejections : MMPProfileNotifies {
        int count = 0;
        void handleLoginRejected(IMMPProfile*, QMString) override { ++count; }
    } rejections;
    {
        MMPProfile* ivan = signIn("ivan@example.test", "wrong");
        ASSERT_TRUE(waitUntil([&] { return rejections.count == 1; }, 5000));
        EXPECT_TRUE(ivan->protocolStatusData().invalidLogin);
        // Taken out of the fixture's list before the delete, so that TearDown does not meet it
        // again.
        profiles.removeAll(ivan);
        delete ivan;
    }
    auto* again = new MMPProfile(IMProfilesManager::instance()->mmpFactory(),
                                 QMThreadsPool::instance()->currentThread());
    profiles << again;
    again->setLoginData("ivan@example.test", "wrong");
    // This profile gets neither a server nor a status, so it makes no login of its own here: the
    // refusal can come only from what the first one stored.
    again->load();
    EXPECT_TRUE(waitUntil([&] { return again->protocolStatusData().invalidLogin; }, 2000));
    // The refusal must come back as what it was, not as the other reason for staying offline.
    EXPECT_FALSE(again->protocolStatusData().rateLimited);
}

TEST_F(AdapterTest, AStrangerIsNamedFromItsCard) {
    // Counts name changes of any contact, so the wait for exactly one also covers the two
    // signed-in profiles.
    struct Names : GenericObserver {
        int changes = 0;
        void handleNicknameChanged(IMContactHandle) override { ++changes; }
    } names;
    // The name given here is the one the card carries; the message itself brings only the address.
    server.addAccount("petr@example.test", "petr-demo", QStringLiteral("Пётр"));
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    MMPProfile* petr = signIn("petr@example.test", "petr-demo");
    ASSERT_TRUE(
        waitUntil([&] { return loaded("maria@example.test") && loaded("petr@example.test"); }, 10000));
    // The contact is made by address on Petr's side; on Maria's side he is unknown until his text
    // arrives.
    const IMContactHandle to = petr->makeTemporaryContact("maria@example.test");
    petr->sendMessage(to, QStringLiteral("здравствуйте"),
                      IMProfilesManager::operationsManagerInstance()->createOperation(30));
    ASSERT_TRUE(
        waitUntil([&] { return events.log.contains("message petr@example.test здравствуйте"); }, 5000));
    const IMContactHandle stranger = maria->contactByUid("petr@example.test");
    ASSERT_TRUE(waitUntil([&] { return names.changes == 1; }, 5000));
    EXPECT_EQ(nameOf(stranger), QStringLiteral("Пётр"));
}

TEST_F(AdapterTest, LoginCarriesTheInstallationsUsageItems) {
    signIn("ivan@example.test", "ivan-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    QByteArray login;
    // Goes through all packets without stopping, so with more than one login the last would be
    // read.
    for (const auto& p : server.received())
        if (p.type == 0x1078)
            login = p.body;
    ASSERT_FALSE(login.isEmpty());
    qsizetype pos = 0;
    // Takes four bytes at the cursor and moves it on. The fields have no names or offsets, so each
    // one must be read or skipped in order to reach the next.
    auto ul = [&] {
        const quint32 v = qFromLittleEndian<quint32>(login.constData() + pos);
        pos += 4;
        return v;
    };
    auto skipLps = [&] { pos += ul(); };
    skipLps();            // login
    EXPECT_EQ(ul(), 16u); // the digest
    pos += 16;
    EXPECT_EQ(ul(), 0x4896u);
    skipLps();   // client="..." version="..." build="..."
    skipLps();   // "ru"
    pos += ul(); // the capability block, its length counting its item count
    skipLps();   // description
    QList<quint32> keys;
    // An item is at least a four-byte key and a one-byte kind, hence the 5. Kind 2 is followed by
    // a four-byte number, the others by a length and that many bytes.
    while (pos + 5 <= login.size()) {
        keys << ul();
        const char kind = login.at(pos++);
        if (kind == 2)
            ul();
        else
            skipLps();
    }
    // No other network's profile exists, so no per-profile block follows the four generic items.
    EXPECT_EQ(keys, (QList<quint32>{3, 0, 44, 1}));
    // Ends exactly at the last byte: a wrong guess about a kind would leave the cursor short of
    // the end or past it.
    EXPECT_EQ(pos, login.size());
}

TEST_F(AdapterTest, TypingEndsWithTheMessage) {
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    MMPProfile* maria = signIn("maria@example.test", "maria-demo");
    ASSERT_TRUE(
        waitUntil([&] { return loaded("ivan@example.test") && loaded("maria@example.test"); }, 10000));
    const IMContactHandle m = ivan->contactByUid("maria@example.test");
    // Used both as the condition of a wait and as a direct question after it.
    auto typing = [&] {
        Contact c(&m);
        return c->isTyping();
    };
    // Maria does not send the opposite call later, so what ends the typing state is the text
    // alone.
    maria->sendTyping(maria->contactByUid("ivan@example.test"), true);
    ASSERT_TRUE(waitUntil(typing, 5000));
    maria->sendMessage(maria->contactByUid("ivan@example.test"), QStringLiteral("вот"),
                       IMProfilesManager::operationsManagerInstance()->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return events.log.contains("message maria@example.test вот"); }, 5000));
    // Not waited for: the state has to be cleared by the time the text is reported, or a chat
    // would show her still typing below the finished message.
    EXPECT_FALSE(typing());
}

// A stranger's chat ignored: the stranger goes on the server's list with the ignore mark, outside every
// group, and the add reports success, not a failure of an add the user never asked for.
TEST_F(AdapterTest, IgnoringAStrangerListsItIgnoredAndReportsSuccess) {
    Edits edits;
    MMPProfile* ivan = signIn("ivan@example.test", "ivan-demo");
    ASSERT_TRUE(waitUntil([&] { return loaded("ivan@example.test"); }, 10000));
    // The contact is looked up with a wait, as the call returns nothing here that the test could
    // hold on to.
    ivan->createTemporaryContact(QStringLiteral("stranger@example.test"));
    ASSERT_TRUE(waitUntil([&] { return !ivan->contactByUid("stranger@example.test").isNull(); }, 5000));
    IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
    ivan->addToIgnoreList(ivan->contactByUid("stranger@example.test"), ops->createOperation(30));
    // Waits for the first outcome of any kind instead of for "added 0", so a failure is shown by
    // the comparison below and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return edits.log.size() == 1; }, 5000));
    EXPECT_EQ(edits.log, QStringList{"added 0"});
    // One copy is kept for the search, since both ends of the range and the found entry must
    // belong to the same list.
    const auto listed = server.contacts("ivan@example.test");
    const auto entry =
        std::find_if(listed.begin(), listed.end(), [](const testnet::kvim::KvimServer::Contact& c) {
            return c.address == QLatin1String("stranger@example.test");
        });
    // Must stop the test when nothing is found, because the entry is read next.
    ASSERT_NE(entry, listed.end());
    EXPECT_TRUE(entry->flags & 0x10) << "the ignore mark: " << std::hex << entry->flags;
    // Either result will do: the profile does not list the stranger at all, or it still has the
    // contact but in no group.
    EXPECT_TRUE(ivan->contactByUid("stranger@example.test").isNull() ||
                ivan->groupForContact(ivan->contactByUid("stranger@example.test")).isNull())
        << "shown in no group";
}
