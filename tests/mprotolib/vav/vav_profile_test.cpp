// UVO profiles against the loopback server: two accounts sign in and talk, a second buddy list keeps the
// contact objects, edits change the tree only on success, and the stored list comes back offline.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/vavphoneregistration.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "mprotolib/vav/vavsession.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/uvo/uvoserver.h"
#include "testnet/voip/craftedcalls.h"
#include "tests/mprotolib/vav/vavtestclient.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using tivra::test::waitUntil;

namespace {

struct Messages : IncomingMessageObserver {
    QStringList texts;
    QList<QPair<unsigned, unsigned>> acks;
    void handleIncomingMessage(IMContactHandle contact, IMMessageHandle message) override {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        IMMessageHandle::SafeAccessAs<IMIncomingMessage> m(&message);
        texts.append((c ? c->uid() : QString()) + QLatin1Char(':') + (m ? m->text : QString()));
    }
    void handleMessageAck(IIMProfile*, unsigned opid, unsigned status) override {
        acks.append({opid, status});
    }
};

struct Edits : WIMCLOperationsObserver {
    QMap<unsigned, unsigned> results; // opid -> status
    void handleContactMoved(unsigned o, IMContactHandle, unsigned s) override { results[o] = s; }
    void handleContactRemoved(unsigned o, IMContactHandle, unsigned s) override { results[o] = s; }
    void handleContactAdded(unsigned o, IMContactHandle, unsigned s) override { results[o] = s; }
    void handleVisibleSettings(unsigned o, IMContactHandle, unsigned s) override { results[o] = s; }
    void handleGroupAdded(unsigned o, IMContactHandle, unsigned s) override { results[o] = s; }
};

QString groupOf(VAVProfile* p, const QString& uid) {
    IMContactHandle group = p->groupForContact(p->contactByUid(uid));
    IMContactHandle::SafeAccessAs<IIMContact> g(&group);
    return g ? g->displayName() : QString();
}

QStringList groupNames(VAVProfile* p) {
    QStringList names;
    for (const IMContactHandle& group : p->groupsList()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        names.append(g->displayName());
    }
    return names;
}

class VavProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vavtest::useCoreFolder(dir);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        vavtest::configureFor(server);
    }
    void TearDown() override {
        profiles.clear();
        IMProfilesManager::setStorageDirectory({});
    }
    VAVProfile* make(const QString& login, const QString& password) {
        profiles.push_back(
            std::make_unique<VAVProfile>(&factory, QMThreadsPool::instance()->currentThread()));
        VAVProfile* p = profiles.back().get();
        p->setLoginData(login, password);
        return p;
    }
    VAVProfile* online(const QString& login) {
        VAVProfile* p = make(login, login + QStringLiteral("-pass"));
        EXPECT_EQ(p->setStatus(IWIMProfile::Online, false, QString()), 0);
        EXPECT_TRUE(waitUntil([p] { return p->connectedFlag() && !p->groupsList().isEmpty(); }));
        return p;
    }
    static IMOperationsManager* ops() { return IMProfilesManager::operationsManagerInstance(); }

    QTemporaryDir dir;
    testnet::uvo::UvoServer server;
    VAVProfilesFactory factory;
    std::vector<std::unique_ptr<VAVProfile>> profiles;
};

} // namespace

TEST_F(VavProfile, TwoAccountsTalkBothWays) {
    Messages messages;
    VAVProfile* alice = online(QStringLiteral("alice"));
    VAVProfile* bob = online(QStringLiteral("bob"));
    EXPECT_EQ(groupNames(alice), QStringList{QStringLiteral("Friends")});
    EXPECT_EQ(groupOf(alice, QStringLiteral("bob")), QStringLiteral("Friends"));
    EXPECT_EQ(alice->status(), IWIMProfile::Online);

    const unsigned toBob = ops()->createOperation(30);
    alice->sendMessage(alice->contactByUid(QStringLiteral("bob")), QStringLiteral("привет"), toBob);
    const unsigned toAlice = ops()->createOperation(30);
    bob->sendMessage(bob->contactByUid(QStringLiteral("alice")), QStringLiteral("hi <3"), toAlice);
    ASSERT_TRUE(waitUntil([&] { return messages.texts.size() == 2 && messages.acks.size() == 2; }));
    EXPECT_TRUE(messages.texts.contains(QStringLiteral("alice:привет")));
    EXPECT_TRUE(messages.texts.contains(QStringLiteral("bob:hi <3")));
    for (const auto& [opid, status] : messages.acks) {
        EXPECT_TRUE(opid == toBob || opid == toAlice);
        EXPECT_EQ(status, 0u);
    }

    // A send to nobody fails at once, once.
    const unsigned toNobody = ops()->createOperation(30);
    alice->sendMessage(IMContactHandle(), QStringLiteral("x"), toNobody);
    EXPECT_EQ(messages.acks.last(), qMakePair(toNobody, 1u));
}

// Once Alice ignores Bob, his texts never reach her; Carol's, sent after his, shows that his is not on
// its way.
TEST_F(VavProfile, AnIgnoredBuddysTextsNeverArrive) {
    Messages messages;
    Edits edits;
    VAVProfile* alice = online(QStringLiteral("alice"));
    VAVProfile* bob = online(QStringLiteral("bob"));
    VAVProfile* carol = online(QStringLiteral("carol"));
    const unsigned ignore = ops()->createOperation(30);
    alice->addToIgnoreList(alice->contactByUid(QStringLiteral("bob")), ignore);
    ASSERT_TRUE(waitUntil([&] { return edits.results.value(ignore) == 200u; }));
    const unsigned fromBob = ops()->createOperation(30);
    bob->sendMessage(bob->contactByUid(QStringLiteral("alice")), QStringLiteral("ты тут?"), fromBob);
    ASSERT_TRUE(waitUntil([&] { return messages.acks.contains(qMakePair(fromBob, 0u)); }));
    carol->sendMessage(carol->contactByUid(QStringLiteral("alice")), QStringLiteral("после него"),
                       ops()->createOperation(30));
    ASSERT_TRUE(waitUntil([&] { return messages.texts.contains(QStringLiteral("carol:после него")); }));
    EXPECT_FALSE(messages.texts.contains(QStringLiteral("bob:ты тут?")));
}

TEST_F(VavProfile, ASecondListKeepsContactObjectsAndDropsTheGoneOne) {
    VAVProfile* alice = online(QStringLiteral("alice"));
    const IIMContact* bobBefore = alice->contactByUid(QStringLiteral("bob")).unsafeGet();
    ASSERT_TRUE(bobBefore);
    ASSERT_TRUE(alice->contactByUid(QStringLiteral("carol")));
    server.setGroups(QStringLiteral("alice"),
                     {{QStringLiteral("Pals"), {QStringLiteral("bob"), QStringLiteral("echo")}},
                      {QStringLiteral("Work"), {QStringLiteral("bob")}}});
    ASSERT_TRUE(waitUntil([&] { return groupNames(alice).contains(QStringLiteral("Pals")); }));
    EXPECT_EQ(groupNames(alice), (QStringList{QStringLiteral("Pals"), QStringLiteral("Work")}));
    EXPECT_EQ(alice->contactByUid(QStringLiteral("bob")).unsafeGet(), bobBefore);
    EXPECT_EQ(groupOf(alice, QStringLiteral("bob")), QStringLiteral("Pals"));
    EXPECT_FALSE(alice->contactByUid(QStringLiteral("carol")));
}

TEST_F(VavProfile, EditsChangeTheTreeOnlyOnSuccess) {
    Edits edits;
    VAVProfile* alice = online(QStringLiteral("alice"));
    server.setGroups(QStringLiteral("alice"),
                     {{QStringLiteral("Friends"), {QStringLiteral("bob"), QStringLiteral("carol")}},
                      {QStringLiteral("Work"), {}}});
    ASSERT_TRUE(waitUntil([&] { return groupNames(alice).contains(QStringLiteral("Work")); }));
    const IMContactHandle work = alice->groupByName(QStringLiteral("Work"));
    const IMContactHandle friends = alice->groupByName(QStringLiteral("Friends"));

    struct Case {
        const char* path;
        std::function<void(unsigned)> edit;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"buddylist/moveBuddy",
         [&](unsigned opid) { alice->moveBuddy(alice->contactByUid(QStringLiteral("bob")), work, opid); },
         [&] { return groupOf(alice, QStringLiteral("bob")) == QLatin1String("Work"); }},
        {"buddylist/addBuddy",
         [&](unsigned opid) { alice->addBuddy(QStringLiteral("echo"), friends, QString(), opid); },
         [&] { return groupOf(alice, QStringLiteral("echo")) == QLatin1String("Friends"); }},
        {"preference/setPermitDeny",
         [&](unsigned opid) { alice->addToIgnoreList(alice->contactByUid(QStringLiteral("carol")), opid); },
         [&] { return alice->isIgnored(QStringLiteral("carol")); }},
        {"buddylist/removeBuddy",
         [&](unsigned opid) { alice->removeBuddy(alice->contactByUid(QStringLiteral("carol")), opid); },
         [&] { return !alice->contactByUid(QStringLiteral("carol")); }},
    };
    for (const Case& c : cases) {
        server.failNext(QLatin1String(c.path), 404);
        const unsigned refused = ops()->createOperation(30);
        c.edit(refused);
        // The adapter finishes the operation when the answer arrives, whatever it says.
        ASSERT_TRUE(waitUntil([&] { return ops()->isFinished(refused); })) << c.path;
        EXPECT_FALSE(c.applied()) << c.path;
        if (QLatin1String(c.path) != QLatin1String("preference/setPermitDeny")) {
            EXPECT_EQ(edits.results.value(refused), 404u) << c.path;
        }
        const unsigned accepted = ops()->createOperation(30);
        c.edit(accepted);
        ASSERT_TRUE(waitUntil([&] { return edits.results.contains(accepted); })) << c.path;
        EXPECT_EQ(edits.results.value(accepted), 200u) << c.path;
        EXPECT_TRUE(c.applied()) << c.path;
    }
}

TEST_F(VavProfile, WithoutAServerTheStoredListComesBackOffline) {
    {
        VAVProfile* alice = online(QStringLiteral("alice"));
        ASSERT_TRUE(waitUntil([&] {
            IMContactHandle echo = alice->contactByUid(QStringLiteral("echo"));
            IMContactHandle::SafeAccessAs<IIMContact> c(&echo);
            return c && !c->isOffline();
        }));
        ASSERT_TRUE(alice->forceSaveContactListNow());
        alice->save();
        profiles.clear();
    }
    server.stop();
    VAVProfile* again = make(QStringLiteral("alice"), QStringLiteral("alice-pass"));
    again->load();
    EXPECT_EQ(groupNames(again), QStringList{QStringLiteral("Friends")});
    for (const QString& uid : {QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("echo")}) {
        IMContactHandle contact = again->contactByUid(uid);
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        ASSERT_TRUE(c) << uid.toStdString();
        EXPECT_TRUE(c->isOffline()) << uid.toStdString();
    }
    EXPECT_EQ(again->state(), IWIMProfile::Online);
}

namespace {
struct Networks : VAVSocialNetworksObserver {
    QList<QPair<unsigned, unsigned>> answers;
    void handleSocialNetworkConnectionStateChanged(IWIMProfile*, unsigned status, unsigned opid) override {
        answers.append({opid, status});
    }
};
} // namespace

TEST_F(VavProfile, WebLoginAddressAndNetworksTheServerNeverListed) {
    Networks networks;
    VAVProfile* alice = make(QStringLiteral("alice"), QStringLiteral("alice-pass"));
    const unsigned opid = ops()->createOperation(30);
    alice->setServiceConnection(QStringLiteral("vk"), true, opid);
    EXPECT_EQ(networks.answers, (QList<QPair<unsigned, unsigned>>{{opid, 0u}}));
    EXPECT_EQ(server.requestCount(QStringLiteral("service/setConnection")), 0);

    MPL::VAVSocialNetworkInfo facebook;
    facebook.name = QStringLiteral("facebook");
    facebook.setClientInfo(
        {{QStringLiteral("project"), QStringLiteral("x")}, {QStringLiteral("locale"), QStringLiteral("ru")}});
    const QByteArray address = alice->socialNetworkWebLogin(facebook);
    const QByteArray web = server.apiBase().chopped(1).toUtf8();
    EXPECT_TRUE(address.startsWith(QByteArray(web + "/karma_api/karma_client2web_login.php?a=&d=")))
        << address.toStdString();
    EXPECT_TRUE(address.contains(
        QUrl::toPercentEncoding(QString::fromUtf8(QByteArray(web + "/services/facebook/x/ru?a=")))));
    EXPECT_TRUE(address.contains("&owner=alice&ts="));
    EXPECT_EQ(address.count("sig_sha256"), 2); // the inner one travels encoded
    MPL::VAVSocialNetworkInfo bare;
    bare.name = QStringLiteral("gtalk");
    const QByteArray plain = alice->socialNetworkWebLogin(bare);
    EXPECT_TRUE(plain.contains(
        QUrl::toPercentEncoding(QString::fromUtf8(QByteArray(web + "/services/gtalk/project/locale?")))));
    EXPECT_FALSE(plain.contains("final_url"));
}

namespace {

struct CallEvents : VoIPSessionObserver, UdpMediaObserver, UdpMediaAckObserver {
    QList<IMUdpMediaConfig> sessions, offers;
    QStringList acks; // "ok id", "decline id", "json id text"
    void handleVoipSession(IMUdpMediaConfig config) override { sessions.append(config); }
    void handleUdpMedia(IIMProfile*, IMUdpMediaConfig config) override { offers.append(config); }
    void handleUdpMediaAckStatusOk(QByteArray id) override { acks.append(QString::fromLatin1("ok " + id)); }
    void handleUdpMediaAckStatusDecline(QByteArray id) override {
        acks.append(QString::fromLatin1("decline " + id));
    }
    void handleUdpMediaAckStatusClose(QByteArray id) override {
        acks.append(QString::fromLatin1("close " + id));
    }
    void handleUdpMediaAckSignallingJson(QByteArray id, QByteArray json) override {
        acks.append(QString::fromLatin1("json " + id + " " + json));
    }
};

} // namespace

// A call is set up between two accounts with the other side named in every event; a third account that
// knows the session id can neither accept, steer nor end it.
TEST_F(VavProfile, ACallIsSetUpAndOnlyItsOtherSideMayAnswerIt) {
    CallEvents events;
    VAVProfile* alice = online(QStringLiteral("alice"));
    VAVProfile* bob = online(QStringLiteral("bob"));
    VAVProfile* carol = online(QStringLiteral("carol"));

    alice->sendVoiceRequest(alice->contactByUid(QStringLiteral("bob")), false);
    ASSERT_TRUE(waitUntil([&] { return events.sessions.size() == 1 && events.offers.size() == 1; }));
    const IMUdpMediaConfig session = events.sessions.first();
    EXPECT_FALSE(session.corrupted());
    EXPECT_EQ(session.peer, QStringLiteral("bob"));
    const IMUdpMediaConfig offer = events.offers.first();
    EXPECT_EQ(offer.sessionId, session.sessionId);
    EXPECT_EQ(offer.peer, QStringLiteral("alice"));

    // Carol forges the answers to Alice's call, then Bob answers for real.
    IMUdpMediaConfig forged = session;
    forged.peer = QStringLiteral("alice");
    carol->sendWebrtcSignallingJson(forged, "{\"forged\":1}");
    carol->sendWebrtcStatusOk(forged);
    carol->sendWebrtcStatusDecline(forged);
    bob->sendWebrtcSignallingJson(offer, "{\"c\":1}");
    bob->sendWebrtcStatusOk(offer);
    ASSERT_TRUE(waitUntil([&] { return events.acks.size() >= 2; }));
    alice->sendWebrtcStatusDecline(session);
    ASSERT_TRUE(waitUntil([&] { return events.acks.size() >= 3; }));
    const QString id = QString::fromLatin1(session.sessionId);
    // Bob's text and his acceptance are two requests of their own, which may reach the server in either
    // order; Alice's decline is sent only after both came.
    QStringList bobs = events.acks.mid(0, 2);
    bobs.sort();
    EXPECT_EQ(bobs, (QStringList{"json " + id + " {\"c\":1}", "ok " + id}));
    EXPECT_EQ(events.acks.mid(2), QStringList{"decline " + id});
}

// The loopback network's hostile caller: its invitation and its crafted texts reach the called side as
// a real caller's would, and what a client could not send through the server is refused there too.
TEST_F(VavProfile, ACraftedCallersInvitationAndTextsArriveAsARealCallersWould) {
    CallEvents events;
    online(QStringLiteral("bob"));
    EXPECT_TRUE(server.offerCall(QStringLiteral("carol"), QStringLiteral("alice")).isEmpty()) << "not online";
    const QString id = server.offerCall(QStringLiteral("carol"), QStringLiteral("bob"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return events.offers.size() == 1; }));
    EXPECT_EQ(events.offers.first().sessionId, id.toLatin1());
    EXPECT_EQ(events.offers.first().peer, QStringLiteral("carol"));
    EXPECT_FALSE(events.offers.first().corrupted());

    const QString stranger = QStringLiteral("127.0.0.1:9");
    struct Case {
        const char* kind;
        int bytes;
        bool arrives;
    } cases[] = {{"candidates", 0, true}, {"username", 0, true}, {"oversized", 60000, true},
                 {"oversized", 0, false}, {"deep", 60000, true}, {"deep", 0, false},
                 {"garbage", 1000, true}};
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto texts =
            testnet::voip::craftedSignalling(QString::fromLatin1(c.kind), stranger, 1, c.bytes);
        ASSERT_TRUE(texts);
        const QString text = QString::fromUtf8(texts->first());
        EXPECT_EQ(server.sendCallText(QStringLiteral("carol"), QStringLiteral("bob"), id, text), c.arrives);
        if (c.arrives)
            expected << QStringLiteral("json ") + id + u' ' + QString::fromLatin1(text.toUtf8());
    }
    ASSERT_TRUE(waitUntil([&] { return events.acks.size() == expected.size(); }));
    EXPECT_EQ(events.acks, expected);
    EXPECT_FALSE(
        server.sendCallText(QStringLiteral("carol"), QStringLiteral("bob"), QStringLiteral("0"), "{}"));
}

TEST_F(VavProfile, TheFactoryKeepsOneDownloaderAndMakesIndependentClients) {
    VAVProfilesFactory fresh;
    EXPECT_EQ(fresh.protocolName(), QStringLiteral("vav"));
    EXPECT_EQ(fresh.avatarDownloader(), nullptr);
    std::vector<std::unique_ptr<IIMProfile>> made;
    made.emplace_back(fresh.createProfile());
    void* downloader = fresh.avatarDownloader();
    ASSERT_NE(downloader, nullptr);
    made.emplace_back(fresh.createProfile());
    made.emplace_back(fresh.createProfile());
    EXPECT_EQ(fresh.avatarDownloader(), downloader);
    EXPECT_TRUE(dynamic_cast<VAVProfile*>(made.back().get()));

    const auto first = fresh.createPhoneRegistration();
    const auto second = fresh.createPhoneRegistration();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(fresh.createReplaceAccount());
    // The process-wide factory is the one the profiles manager makes its UVO profiles with.
    VAVProfilesFactory* shared = VAVProfilesFactory::instance();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, IMProfilesManager::instance()->vavFactory());
    EXPECT_EQ(VAVProfilesFactory::instance(), shared);
}

// Going online again after a loss first tries the kept session: while that attempt runs (here against a
// server that takes the connection and answers nothing), the contacts stay offline; they show their
// server states again only once a session is back.
TEST_F(VavProfile, ContactsStayOfflineWhileALostSessionIsBeingRestored) {
    VAVProfile* alice = online(QStringLiteral("alice"));
    const auto echoOnline = [&] {
        IMContactHandle echo = alice->contactByUid(QStringLiteral("echo"));
        IMContactHandle::SafeAccessAs<IIMContact> c(&echo);
        return c && !c->isOffline();
    };
    ASSERT_TRUE(waitUntil(echoOnline));
    server.stop();
    ASSERT_TRUE(
        waitUntil([&] { return !alice->connectedFlag() && !alice->isConnecting() && !echoOnline(); }));

    QString error;
    server.setFault(testnet::Fault::Silence);
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_EQ(alice->setStatus(IWIMProfile::Online, false, QString()), 0);
    // The attempt's start is where the contacts would be given their last states.
    ASSERT_TRUE(waitUntil([&] { return alice->isConnecting(); }));
    EXPECT_FALSE(echoOnline());
    EXPECT_FALSE(alice->connectedFlag());

    // The silent server goes away: the attempt fails, and the contacts are still offline.
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !alice->isConnecting(); }));
    EXPECT_FALSE(echoOnline());

    server.setFault(testnet::Fault::None);
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_EQ(alice->setStatus(IWIMProfile::Online, false, QString()), 0);
    EXPECT_TRUE(waitUntil([&] { return alice->connectedFlag() && echoOnline(); }));
}

// What asking for a status answers: 0 when a connection has to start, 2 when the session ends, 1 else. An
// account still connecting is not connected yet.
TEST_F(VavProfile, AStatusAnswersFromWhetherTheAccountIsConnected) {
    server.setFault(testnet::Fault::Silence);
    VAVProfile* alice = make(QStringLiteral("alice"), QStringLiteral("alice-pass"));
    EXPECT_EQ(alice->setStatus(IWIMProfile::Online, false, QString()), 0);
    ASSERT_TRUE(waitUntil([&] { return alice->isConnecting(); }));
    EXPECT_EQ(alice->setStatus(IWIMProfile::Online, false, QString()), 0);
    EXPECT_EQ(alice->setStatus(IWIMProfile::Offline, false, QString()), 1);
    EXPECT_TRUE(waitUntil([&] { return !alice->isConnecting(); }));
    EXPECT_EQ(alice->setStatus(IWIMProfile::Offline, false, QString()), 1);

    server.setFault(testnet::Fault::None);
    VAVProfile* bob = online(QStringLiteral("bob"));
    EXPECT_EQ(bob->setStatus(3, false, QString()), 1);
    EXPECT_EQ(bob->setStatus(IWIMProfile::Offline, false, QString()), 2);
}

// The keys of the phone sign-in an account was made from and whether it may still be replaced come back
// with the saved account, whatever its live session holds; another login drops both.
TEST_F(VavProfile, APhoneSignInsKeysAndReplaceableFlagAreKeptWithTheAccount) {
    MPL::VAVPhoneLoginData phone;
    phone.a = QStringLiteral("phone-a");
    phone.sessionKey = QStringLiteral("phone-key");
    phone.loginId = QStringLiteral("+70001112233");
    phone.autoCreated = true;
    const auto keysOf = [](VAVProfile* p) {
        QMByteArray a, key;
        p->phoneSessionCredentials(a, key);
        return QStringList{QString::fromLatin1(a), QString::fromLatin1(key)};
    };
    VAVProfile* first = make(QString(), QStringLiteral("none"));
    first->applyPhoneLogin(phone);
    first->session()->setAuthToken(QStringLiteral("live-a"));
    first->session()->setSessionKey(QStringLiteral("live-key"));
    EXPECT_TRUE(first->canReplaceAccount());
    first->save();
    VAVProfile* again = make(phone.loginId, QStringLiteral("none"));
    again->load();
    EXPECT_TRUE(again->canReplaceAccount());
    EXPECT_EQ(keysOf(again), (QStringList{phone.a, phone.sessionKey}));
    again->setCanReplaceAccount(false);
    VAVProfile* third = make(phone.loginId, QStringLiteral("none"));
    third->load();
    EXPECT_FALSE(third->canReplaceAccount());
    EXPECT_EQ(keysOf(third), (QStringList{phone.a, phone.sessionKey}));

    third->setCanReplaceAccount(true);
    third->setLoginData(QStringLiteral("alice"), QStringLiteral("alice-pass"));
    EXPECT_FALSE(third->canReplaceAccount());
    EXPECT_EQ(keysOf(third), (QStringList{QString(), QString()}));
}

// Signing out tells the server at once, also when the profile is destroyed right after it (an account
// removed, the app ending): Bob sees Alice go offline and the server holds no session of hers.
TEST_F(VavProfile, ALogoutEndsTheWebSessionEvenWhenTheProfileGoesRightAfter) {
    VAVProfile* alice = online(QStringLiteral("alice"));
    VAVProfile* bob = online(QStringLiteral("bob"));
    const auto aliceOnlineForBob = [&] {
        IMContactHandle contact = bob->contactByUid(QStringLiteral("alice"));
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        return c && !c->isOffline();
    };
    ASSERT_TRUE(waitUntil(aliceOnlineForBob));
    ASSERT_EQ(server.sessionCount(QStringLiteral("alice")), 1);

    alice->logout();
    // As the app does: the profile's end is posted to its thread after the logout's own calls.
    QMThreadsPool::instance()->currentThread()->post([this] { profiles.front().reset(); });
    EXPECT_TRUE(
        waitUntil([&] { return !profiles.front() && server.sessionCount(QStringLiteral("alice")) == 0; }));
    EXPECT_EQ(server.presenceOf(QStringLiteral("alice")).state, QStringLiteral("offline"));
    EXPECT_TRUE(waitUntil([&] { return !aliceOnlineForBob(); }));
    EXPECT_TRUE(waitUntil([] { return MPL::partingExchanges() == 0; })) << "the kept transport is let go";
}

// The listed buddy's SMS flag and the age past which its card is asked for again, as a table.
TEST(VavMergeRules, SmsContactsAndStaleCards) {
    struct Case {
        const char* userType;
        const char* nonBuddy;
        const char* sms;
        bool smsContact;
    } cases[] = {{"sms", "0", "", true},
                 {"icq", "1", "", false},
                 {"icq", "1", "+79161234567", true},
                 {"icq", "0", "+79161234567", false}};
    for (const Case& c : cases) {
        MPL::VAVContactData record;
        record.userType = QLatin1String(c.userType);
        record.nonBuddy = QLatin1String(c.nonBuddy);
        record.smsNumber = QLatin1String(c.sms);
        EXPECT_EQ(VAVProfile::isSmsContact(record), c.smsContact) << c.userType << c.nonBuddy << c.sms;
    }
    const qint64 now = 2'000'000'000;
    EXPECT_FALSE(VAVProfile::isCardStale(now - 86'401, now, QStringLiteral("aim")));
    EXPECT_FALSE(VAVProfile::isCardStale(now - 15'033'200, now, QStringLiteral("aim")));
    EXPECT_TRUE(VAVProfile::isCardStale(now - 15'033'201, now, QStringLiteral("aim")));
    EXPECT_TRUE(VAVProfile::isCardStale(0, now, QStringLiteral("sms")));
    EXPECT_FALSE(VAVProfile::isCardStale(0, now, QStringLiteral("yav")));
}

namespace {

MPL::VAVContactData group(int id, const QString& name, int smart, QList<MPL::VAVContactData> buddies) {
    MPL::VAVContactData g;
    g.isGroup = true;
    g.id = id;
    g.name = name;
    g.smart = smart;
    g.buddies = std::move(buddies);
    return g;
}

MPL::VAVContactData buddy(const QString& yavId, const QString& state) {
    MPL::VAVContactData b;
    b.yavId = yavId;
    b.friendly = yavId;
    b.state = state;
    b.userType = QStringLiteral("yav");
    return b;
}

// An account that lists are merged into straight, without a server, its files in a folder of its own.
class VavMerge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vavtest::useCoreFolder(dir);
    }
    std::unique_ptr<VAVProfile> account() {
        auto p = std::make_unique<VAVProfile>(&factory, QMThreadsPool::instance()->currentThread());
        p->setLoginData(QStringLiteral("alice"), QStringLiteral("alice-pass"));
        return p;
    }

    QTemporaryDir dir;
    VAVProfilesFactory factory;
};
} // namespace

// Lists merged straight into a profile: groups are matched by the server's id alone, special groups never,
// and a buddy whose presence is "unknown" keeps that state until the server says otherwise.
TEST_F(VavMerge, GroupsMatchByIdOnlyAndUnknownStaysUnknown) {
    const std::unique_ptr<VAVProfile> alice = account();
    VAVProfile& p = *alice;
    const QString friends = QStringLiteral("Friends"), pals = QStringLiteral("Pals"),
                  work = QStringLiteral("Work"), phones = QStringLiteral("My phone contacts"),
                  smart = QStringLiteral("Often"), notInList = QStringLiteral("Not In List");

    p.mergeContactList({group(1, friends, 0, {buddy(QStringLiteral("bob"), QStringLiteral("unknown"))}),
                        group(2, work, 0, {buddy(QStringLiteral("carol"), QStringLiteral("online"))}),
                        group(3, phones, 0, {}), group(4, smart, 2, {}), group(5, notInList, 0, {})});
    // The handles keep the earlier nodes alive, so a new node never reuses an old address.
    const IMContactHandle friendsNode = p.groupByName(friends), workNode = p.groupByName(work),
                          phonesNode = p.groupByName(phones), smartNode = p.groupByName(smart),
                          notInListNode = p.groupByName(notInList);
    ASSERT_TRUE(friendsNode && workNode && phonesNode && smartNode && notInListNode);
    {
        IMContactHandle bob = p.contactByUid(QStringLiteral("bob"));
        IMContactHandle::SafeAccessAs<VAVContact> c(&bob);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->state(), QStringLiteral("unknown"));
        EXPECT_EQ(c->lastServerState(), QStringLiteral("unknown"));
        EXPECT_FALSE(c->isOffline());
        EXPECT_TRUE(c->hasFlag(ContactFlags::StateUnknown));
    }

    // Friends renamed on the server keeps its node; Work now has another id, so it is another group even
    // with the same name; the special groups are made anew each time.
    p.mergeContactList({group(1, pals, 0, {buddy(QStringLiteral("bob"), QStringLiteral("online"))}),
                        group(7, work, 0, {buddy(QStringLiteral("carol"), QStringLiteral("online"))}),
                        group(3, phones, 0, {}), group(4, smart, 2, {}), group(5, notInList, 0, {})});
    EXPECT_EQ(p.groupByName(pals).unsafeGet(), friendsNode.unsafeGet());
    EXPECT_FALSE(p.groupByName(friends));
    const struct {
        const QString& name;
        const IMContactHandle& before;
    } remade[] = {{work, workNode}, {phones, phonesNode}, {smart, smartNode}, {notInList, notInListNode}};
    for (const auto& r : remade) {
        ASSERT_TRUE(p.groupByName(r.name)) << r.name.toStdString();
        EXPECT_NE(p.groupByName(r.name).unsafeGet(), r.before.unsafeGet()) << r.name.toStdString();
    }
    EXPECT_EQ(p.groupsList().size(), 5);
    IMContactHandle bob = p.contactByUid(QStringLiteral("bob"));
    IMContactHandle::SafeAccessAs<VAVContact> c(&bob);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->state(), QStringLiteral("online"));
    EXPECT_FALSE(c->hasFlag(ContactFlags::StateUnknown));
}

namespace {

IMContactHandle localGroupOf(VAVProfile& p) {
    for (const IMContactHandle& g : p.groupsList()) {
        IMContactHandle::SafeAccessAs<IIMContact> c(&g);
        if (c && c->hasFlag(ContactFlags::LocalGroup)) {
            return g;
        }
    }
    return {};
}

bool hasFlag(VAVProfile& p, const QString& uid, quint32 flag) {
    IMContactHandle contact = p.contactByUid(uid);
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    return c && c->hasFlag(flag);
}

} // namespace

// Every listed contact is told to the list as changed; the not-in-list group lives only while a temporary
// contact the server does not list is left, and a new one is made each time; a contact is put in the card
// queue once while the account runs, however many lists come.
TEST_F(VavMerge, ListedContactsAreChangedNotInListIsRemadeAndCardsQueueOnce) {
    const std::unique_ptr<VAVProfile> alice = account();
    VAVProfile& p = *alice;
    const QString dan = QStringLiteral("dan"), eve = QStringLiteral("eve");
    // A record without a name, status or mood: nothing but its being listed marks it.
    MPL::VAVContactData quiet = buddy(dan, QStringLiteral("offline"));
    quiet.friendly.clear();
    MPL::VAVContactData sms = buddy(QStringLiteral("sms-1"), QStringLiteral("offline"));
    sms.userType = QStringLiteral("sms");

    p.mergeContactList({group(1, QStringLiteral("Friends"), 0, {quiet, sms})});
    EXPECT_TRUE(hasFlag(p, dan, ContactFlags::Changed));
    // Its card is asked for at once (the first five go straight away); the mark stays.
    EXPECT_EQ(p.infoQueueSize(), 0);
    EXPECT_TRUE(hasFlag(p, QStringLiteral("sms-1"), ContactFlags::InfoQueued));
    EXPECT_FALSE(localGroupOf(p)) << "no temporary contact, no not-in-list group";

    p.addTemporaryContact(eve);
    const IMContactHandle firstLocal = localGroupOf(p);
    ASSERT_TRUE(firstLocal);

    // The next list leaves eve out: she goes to a new not-in-list group; the SMS contact whose card
    // never came is not queued again.
    p.mergeContactList({group(1, QStringLiteral("Friends"), 0, {quiet, sms})});
    const IMContactHandle secondLocal = localGroupOf(p);
    ASSERT_TRUE(secondLocal);
    EXPECT_NE(secondLocal.unsafeGet(), firstLocal.unsafeGet());
    EXPECT_EQ(p.groupForContact(p.contactByUid(eve)).unsafeGet(), secondLocal.unsafeGet());
    EXPECT_EQ(p.infoQueueSize(), 0);
    EXPECT_TRUE(hasFlag(p, QStringLiteral("sms-1"), ContactFlags::InfoQueued));

    // Once the server lists eve, the empty not-in-list group is gone.
    p.mergeContactList(
        {group(1, QStringLiteral("Friends"), 0, {quiet, sms, buddy(eve, QStringLiteral("online"))})});
    EXPECT_FALSE(localGroupOf(p));
    EXPECT_EQ(p.groupsList().size(), 1);
    EXPECT_FALSE(hasFlag(p, eve, ContactFlags::Temporary));
    EXPECT_TRUE(hasFlag(p, eve, ContactFlags::Changed));
}

namespace {

struct NotInListGroupState {
    QString name;
    bool local = false;
    bool group = false;
    bool special = false;
    int children = 0;
};

NotInListGroupState stateOf(const IMContactHandle& group) {
    IMContactHandle::SafeAccessAs<VAVContact> g(&group);
    if (!g) {
        return {};
    }
    return {g->displayName(), g->hasFlag(ContactFlags::LocalGroup), g->hasFlag(ContactFlags::Group),
            g->isGroup(), int(g->iContactsCount())};
}

} // namespace

// A stranger's contact goes into a named group node that is found again by its flag: the next stranger
// joins it, and so does one after a restart into a stored group written before it had a name.
TEST_F(VavMerge, StrangersShareOneNamedNotInListGroupFoundByItsFlag) {
    {
        const std::unique_ptr<VAVProfile> alice = account();
        VAVProfile& p = *alice;
        p.mergeContactList({group(1, QStringLiteral("Friends"), 0, {buddy(QStringLiteral("bob"), {})})});
        p.addTemporaryContact(QStringLiteral("eve"));
        p.addTemporaryContact(QStringLiteral("zoe"));
        const IMContactHandle local = p.groupForContact(p.contactByUid(QStringLiteral("eve")));
        const NotInListGroupState made = stateOf(local);
        EXPECT_EQ(made.name, QStringLiteral("Not in list"));
        EXPECT_TRUE(made.local && made.group && made.special);
        EXPECT_EQ(made.children, 2);
        EXPECT_EQ(p.groupForContact(p.contactByUid(QStringLiteral("zoe"))).unsafeGet(), local.unsafeGet());
        EXPECT_EQ(groupNames(&p), (QStringList{QStringLiteral("Friends"), QStringLiteral("Not in list")}));

        // The form an older version stored: the flag alone, no name, not marked as a group node.
        {
            IMContactHandle::SafeAccessAs<VAVContact> g(&local);
            g->removeFlags(ContactFlags::Group);
            g->setDisplayName(QString());
        }
        ASSERT_TRUE(p.forceSaveContactListNow());
    }
    const std::unique_ptr<VAVProfile> restarted = account();
    VAVProfile& again = *restarted;
    again.load();
    again.addTemporaryContact(QStringLiteral("ivan"));
    const IMContactHandle stored = again.groupForContact(again.contactByUid(QStringLiteral("eve")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(again.groupForContact(again.contactByUid(QStringLiteral("ivan"))).unsafeGet(),
              stored.unsafeGet());
    EXPECT_EQ(again.groupsList().size(), 2);
    const NotInListGroupState kept = stateOf(stored);
    EXPECT_TRUE(kept.local && kept.special);
    EXPECT_EQ(kept.children, 3);

    // The next list remakes it in today's form, with the strangers it held.
    again.mergeContactList({group(1, QStringLiteral("Friends"), 0, {buddy(QStringLiteral("bob"), {})})});
    const NotInListGroupState remade =
        stateOf(again.groupForContact(again.contactByUid(QStringLiteral("ivan"))));
    EXPECT_EQ(remade.name, QStringLiteral("Not in list"));
    EXPECT_TRUE(remade.local && remade.group);
    EXPECT_EQ(remade.children, 3);
}

namespace {

// Every field of the own info in one line, so that a difference shows which one.
std::string fieldsOf(const MPL::VAVMyInfo& i) {
    return QStringList{i.yavId,
                       i.displayId,
                       i.friendly,
                       i.state,
                       i.statusMsg,
                       i.moodIcon,
                       i.moodTitle,
                       i.firstName,
                       i.lastName,
                       QString::number(i.birthDate),
                       i.attachedPhoneNumber,
                       i.userType,
                       i.buddyIcon}
        .join(QLatin1Char('|'))
        .toStdString();
}

MPL::VAVMyInfo fullOwnInfo() {
    MPL::VAVMyInfo i;
    i.yavId = QStringLiteral("alice");
    i.displayId = QStringLiteral("Alice");
    i.friendly = QStringLiteral("Alice F");
    i.state = QStringLiteral("online");
    i.statusMsg = QStringLiteral("at work");
    i.moodIcon = QStringLiteral("7");
    i.moodTitle = QStringLiteral("busy");
    i.firstName = QStringLiteral("Alice");
    i.lastName = QStringLiteral("Smith");
    i.birthDate = 19900214;
    i.attachedPhoneNumber = QStringLiteral("+79991112233");
    i.userType = QStringLiteral("uvo");
    i.buddyIcon = QStringLiteral("http://127.0.0.1:1/expressions/get?t=alice");
    return i;
}

} // namespace

// An answer's own info changes the nickname always and the names and birth date only where it gives them;
// the status text, mood, avatar and the rest stay as the own-info record left them, and a record that
// leaves the status text and mood out keeps them too.
TEST_F(VavMerge, AnAnswersOwnInfoChangesOnlyTheNamesItGives) {
    const std::unique_ptr<VAVProfile> alice = account();
    VAVProfile& p = *alice;
    p.applyOwnInfoEvent(fullOwnInfo());
    const MPL::VAVMyInfo before = p.myInfo();
    EXPECT_EQ(fieldsOf(before), fieldsOf(fullOwnInfo()));
    EXPECT_EQ(p.avatarImageUrl(), fullOwnInfo().buddyIcon);

    MPL::VAVMyInfo bare;
    bare.yavId = QStringLiteral("alice");
    bare.displayId = QStringLiteral("Ally");
    p.applyMyInfo(bare);
    MPL::VAVMyInfo expected = before;
    expected.displayId = QStringLiteral("Ally");
    EXPECT_EQ(fieldsOf(p.myInfo()), fieldsOf(expected));
    EXPECT_EQ(p.avatarImageUrl(), fullOwnInfo().buddyIcon);

    // Names and a birth date that the answer gives are taken; the rest of what it carries is not.
    MPL::VAVMyInfo named = bare;
    named.firstName = QStringLiteral("Alicia");
    named.lastName = QStringLiteral("Stone");
    named.birthDate = 19910301;
    named.friendly = QStringLiteral("other");
    named.state = QStringLiteral("away");
    p.applyMyInfo(named);
    expected.firstName = named.firstName;
    expected.lastName = named.lastName;
    expected.birthDate = named.birthDate;
    EXPECT_EQ(fieldsOf(p.myInfo()), fieldsOf(expected));

    MPL::VAVMyInfo noMood = fullOwnInfo();
    noMood.statusMsg.clear();
    noMood.moodIcon.clear();
    noMood.moodTitle.clear();
    noMood.buddyIcon.clear();
    p.applyOwnInfoEvent(noMood);
    const MPL::VAVMyInfo kept = p.myInfo();
    EXPECT_EQ(kept.statusMsg, QStringLiteral("at work"));
    EXPECT_EQ(kept.moodIcon, QStringLiteral("7"));
    EXPECT_EQ(kept.moodTitle, QStringLiteral("busy"));
    EXPECT_EQ(p.avatarImageUrl(), fullOwnInfo().buddyIcon);
}

namespace {
struct SingleAdds : GenericObserver {
    QStringList reports; // "uid created|found"
    void handleSingleContactAdded(IMContactHandle contact, bool created) override {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        reports.append((c ? c->uid() : QString()) +
                       (created ? QStringLiteral(" created") : QStringLiteral(" found")));
    }
};
} // namespace

// A stranger's contact is in the file as soon as it is made (another reader of the file sees it before
// anything else runs); asking for a contact reports whether one had to be made.
TEST_F(VavMerge, AStrangersContactIsWrittenAtOnceAndReportedAsMadeOrFound) {
    const std::unique_ptr<VAVProfile> alice = account();
    VAVProfile& p = *alice;
    p.mergeContactList({group(1, QStringLiteral("Friends"), 0, {buddy(QStringLiteral("bob"), {})})});
    ASSERT_TRUE(p.forceSaveContactListNow());

    p.addTemporaryContact(QStringLiteral("eve"));
    {
        const std::unique_ptr<VAVProfile> reader = account();
        reader->load();
        EXPECT_TRUE(hasFlag(*reader, QStringLiteral("eve"), ContactFlags::Temporary));
        EXPECT_TRUE(reader->contactByUid(QStringLiteral("bob")));
    }

    SingleAdds adds;
    p.createTemporaryContact(QStringLiteral("zoe"));
    p.createTemporaryContact(QStringLiteral("bob"));
    p.createTemporaryContact(QStringLiteral("zoe"));
    ASSERT_TRUE(waitUntil([&] { return adds.reports.size() == 3; }));
    EXPECT_EQ(adds.reports, (QStringList{QStringLiteral("zoe created"), QStringLiteral("bob found"),
                                         QStringLiteral("zoe found")}));
    EXPECT_EQ(p.groupForContact(p.contactByUid(QStringLiteral("zoe"))).unsafeGet(),
              p.groupForContact(p.contactByUid(QStringLiteral("eve"))).unsafeGet());
    const std::unique_ptr<VAVProfile> reader = account();
    reader->load();
    EXPECT_TRUE(hasFlag(*reader, QStringLiteral("zoe"), ContactFlags::Temporary));
}

namespace {

struct ServiceAnswers : VAVSocialNetworksObserver {
    QStringList answers; // "what opid status"
    void note(const char* what, unsigned opid, unsigned status) {
        answers.append(QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(opid).arg(status));
    }
    void handleSocialNetworkDetached(IWIMProfile*, unsigned status, unsigned opid) override {
        note("detached", opid, status);
    }
    void handleSocialNetworkConnectionStateChanged(IWIMProfile*, unsigned status, unsigned opid) override {
        note("connection", opid, status);
    }
    void handleSocialNetworkAutoLoginStateChanged(IWIMProfile*, unsigned status, unsigned opid) override {
        note("autologin", opid, status);
    }
};

struct ServiceCall {
    const char* what;
    const char* path;
    std::function<void(VAVProfile*, const QString& network, unsigned opid)> call;
};

const ServiceCall kServiceCalls[] = {
    {"detached", "service/setCredentials",
     [](VAVProfile* p, const QString& n, unsigned opid) { p->setServiceCredentials(n, opid); }},
    {"connection", "service/setConnection",
     [](VAVProfile* p, const QString& n, unsigned opid) { p->setServiceConnection(n, true, opid); }},
    {"autologin", "service/setAttributes",
     [](VAVProfile* p, const QString& n, unsigned opid) { p->setServiceAttributes(n, true, opid); }},
};

QString answer(const char* what, unsigned opid, unsigned status) {
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(opid).arg(status);
}

} // namespace

// Each service change of a network the server never listed is refused at once with status 0, also when
// the caller has no operation for it; nothing is sent.
TEST_F(VavProfile, EveryServiceChangeOfAnUnlistedNetworkIsRefusedAtOnce) {
    ServiceAnswers services;
    VAVProfile* alice = online(QStringLiteral("alice"));
    for (const ServiceCall& c : kServiceCalls) {
        for (const unsigned opid : {ops()->createOperation(30), 0u}) {
            services.answers.clear();
            c.call(alice, QStringLiteral("vk"), opid);
            EXPECT_EQ(services.answers, QStringList{answer(c.what, opid, 0)}) << c.what << ' ' << opid;
            EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)), 0) << c.path;
        }
    }
}

// A change of a listed network is sent also without an operation; its answer then finds no caller to
// tell, while the one asked with an operation is answered with the server's status.
TEST_F(VavProfile, AServiceChangeWithoutAnOperationIsStillSent) {
    ServiceAnswers services;
    VAVProfile* alice = online(QStringLiteral("alice"));
    MPL::VAVSocialNetworksList list;
    MPL::VAVSocialNetworkInfo vk;
    vk.name = QStringLiteral("vk");
    vk.listed = true;
    list.networks.append(vk);
    for (const ServiceCall& c : kServiceCalls) {
        alice->applySocialNetworks(list);
        services.answers.clear();
        c.call(alice, QStringLiteral("vk"), 0);
        const unsigned opid = ops()->createOperation(30);
        c.call(alice, QStringLiteral("vk"), opid);
        ASSERT_TRUE(waitUntil([&] {
            return !services.answers.isEmpty() && server.requestCount(QString::fromLatin1(c.path)) == 2;
        })) << c.path;
        EXPECT_EQ(services.answers, QStringList{answer(c.what, opid, 200)});
    }
}

namespace {

struct OwnAnswers : VAVGenericObserver {
    VAVProfile* profile = nullptr;
    QStringList answers; // "what opid status"
    std::string infoAtAvatarAnswer;
    QString avatarAtAvatarAnswer;
    void handleChangeNameResponse(IWIMProfile*, unsigned status, unsigned opid) override {
        answers.append(answer("name", opid, status));
    }
    void handleUploadedAvatarResponse(IWIMProfile*, unsigned status, unsigned opid) override {
        answers.append(answer("avatar", opid, status));
        infoAtAvatarAnswer = fieldsOf(profile->myInfo());
        avatarAtAvatarAnswer = profile->avatarImageUrl();
    }
};

} // namespace

// The own name and picture go to the server; their answers only tell the caller, and the own info changes
// later, by the server's own-info record. Unanswered, the name change is reported failed with status 0,
// the upload not at all.
TEST_F(VavProfile, ANameChangeAndAnAvatarUploadOnlyTellTheCaller) {
    OwnAnswers own;
    VAVProfile* alice = online(QStringLiteral("alice"));
    own.profile = alice;
    const std::string before = fieldsOf(alice->myInfo());
    const QString avatarBefore = alice->avatarImageUrl();

    const unsigned picture = ops()->createOperation(30);
    alice->uploadAvatar(QByteArray("\x89PNG\r\n\x1a\n-picture-", 18), picture);
    ASSERT_TRUE(waitUntil([&] { return !own.answers.isEmpty(); }));
    EXPECT_EQ(own.answers, QStringList{answer("avatar", picture, 200)});
    EXPECT_EQ(server.requestCount(QStringLiteral("expressions/upload")), 1);
    EXPECT_EQ(own.infoAtAvatarAnswer, before);
    EXPECT_EQ(own.avatarAtAvatarAnswer, avatarBefore);

    own.answers.clear();
    const unsigned name = ops()->createOperation(30);
    alice->updateMyInfo(QStringLiteral("Alice W"), name);
    ASSERT_TRUE(waitUntil([&] { return !own.answers.isEmpty(); }));
    EXPECT_EQ(own.answers, QStringList{answer("name", name, 200)});
    EXPECT_EQ(server.requestCount(QStringLiteral("memberDir/update")), 1);
    EXPECT_TRUE(waitUntil([&] { return alice->nickname() == QLatin1String("Alice W"); }));

    server.holdAnswers(QStringLiteral("memberDir/update"), true);
    server.holdAnswers(QStringLiteral("expressions/upload"), true);
    own.answers.clear();
    const unsigned lostName = ops()->createOperation(0);
    alice->updateMyInfo(QStringLiteral("Nobody"), lostName);
    const unsigned lostPicture = ops()->createOperation(0);
    alice->uploadAvatar(QByteArray("\x89PNG\r\n\x1a\n-other-", 16), lostPicture);
    ASSERT_TRUE(waitUntil([&] {
        return server.requestCount(QStringLiteral("memberDir/update")) == 2 &&
               server.requestCount(QStringLiteral("expressions/upload")) == 2;
    }));
    ops()->check();
    EXPECT_EQ(own.answers, QStringList{answer("name", lostName, 0)});
    EXPECT_EQ(alice->nickname(), QStringLiteral("Alice W"));
}

// The attached number is the own info's at once, and in it after the account is read back.
TEST_F(VavMerge, TheAttachedNumberIsKeptAndReadBack) {
    {
        const std::unique_ptr<VAVProfile> alice = account();
        alice->setMyInfoText(QStringLiteral("+79990001122"));
        EXPECT_EQ(alice->myInfo().attachedPhoneNumber, QStringLiteral("+79990001122"));
    }
    const std::unique_ptr<VAVProfile> again = account();
    again->load();
    EXPECT_EQ(again->myInfo().attachedPhoneNumber, QStringLiteral("+79990001122"));
}

// An SMS sender is the first contact, group by group in the list's order, that has the number; an
// empty number is nobody's, even of contacts without any number.
TEST_F(VavMerge, ASendersNumberFindsTheFirstContactThatHasIt) {
    const std::unique_ptr<VAVProfile> alice = account();
    VAVProfile& p = *alice;
    MPL::VAVContactData bob = buddy(QStringLiteral("bob"), QStringLiteral("online"));
    bob.phoneNumber = QStringLiteral("+71110000000");
    MPL::VAVContactData carol = buddy(QStringLiteral("carol"), QStringLiteral("online"));
    carol.phoneNumber = QStringLiteral("+71110000000");
    MPL::VAVContactData dan = buddy(QStringLiteral("dan"), QStringLiteral("online"));
    dan.workNumber = QStringLiteral("+72220000000");
    const MPL::VAVContactData eve = buddy(QStringLiteral("eve"), QStringLiteral("online"));
    p.mergeContactList({group(1, QStringLiteral("Friends"), 0, {eve, bob}),
                        group(2, QStringLiteral("Work"), 0, {carol, dan})});
    const struct {
        QString number;
        QString found;
    } cases[] = {{QStringLiteral("+71110000000"), QStringLiteral("bob")},
                 {QStringLiteral("+72220000000"), QStringLiteral("dan")},
                 {QStringLiteral("+73330000000"), QString()},
                 {QString(), QString()}};
    for (const auto& c : cases) {
        IMContactHandle contact = p.findContactByPhoneNumber(c.number);
        IMContactHandle::SafeAccessAs<IIMContact> found(&contact);
        EXPECT_EQ(found ? found->uid() : QString(), c.found) << c.number.toStdString();
    }
}

namespace {

QByteArray enc(const QByteArray& bytes) {
    return bytes.toPercentEncoding();
}

QByteArray signedWith(const QByteArray& url, const QByteArray& query, const QByteArray& key) {
    const QByteArray base = "GET&" + enc(url) + '&' + enc(query);
    return query + "&sig_sha256=" +
           enc(QMessageAuthenticationCode::hash(base, key, QCryptographicHash::Sha256).toBase64());
}

} // namespace

// The web-login address, built here step by step from the session's token and key: the token encoded in
// the inner query and as it is in the outer one, both signed with the session key, both with one time.
TEST_F(VavMerge, TheWebLoginAddressIsSignedWithTheSessionKey) {
    // Each test that reaches a server sets these for its own; what an earlier one set comes back after.
    auto& config = platform::Config::instance();
    const QString web = config.string(QStringLiteral("uvo"), QStringLiteral("web"));
    const QString clientKey = config.string(QStringLiteral("uvo"), QStringLiteral("key"));
    const auto restore = qScopeGuard([&] {
        if (!web.isEmpty()) {
            config.set(QStringLiteral("uvo"), QStringLiteral("web"), web);
        }
        if (!clientKey.isEmpty()) {
            config.set(QStringLiteral("uvo"), QStringLiteral("key"), clientKey);
        }
    });
    config.set(QStringLiteral("uvo"), QStringLiteral("web"), QStringLiteral("https://web.example.test/"));
    config.set(QStringLiteral("uvo"), QStringLiteral("key"), QStringLiteral("client-7"));
    const QByteArray a = "tok/en+1=", key = "s3cr3t key";
    QMPreferences* prefs = QMPreferences::instance();
    prefs->set(VAVProfile::kSaved, QStringLiteral("alice"), true);
    prefs->set(VAVProfile::kCurrentA, QStringLiteral("alice"), a);
    prefs->set(VAVProfile::kCurrentSessionKey, QStringLiteral("alice"), key);
    const std::unique_ptr<VAVProfile> alice = account();
    alice->load();

    MPL::VAVSocialNetworkInfo vk;
    vk.name = QStringLiteral("vk");
    vk.setClientInfo({{QStringLiteral("project"), QStringLiteral("p")},
                      {QStringLiteral("locale"), QStringLiteral("ru")},
                      {QStringLiteral("final_url"), QStringLiteral("https://x.test/a b?c=d")},
                      {QStringLiteral("mode"), QStringLiteral("pop up")}});
    const qint64 from = platform::Clock::instance().now().toSecsSinceEpoch();
    const QByteArray address = alice->socialNetworkWebLogin(vk);
    const qint64 to = platform::Clock::instance().now().toSecsSinceEpoch();

    QList<QByteArray> expected;
    for (qint64 t = from; t <= to; ++t) {
        const QByteArray ts = QByteArray::number(t);
        const QByteArray service = "https://web.example.test/services/vkontakte/p/ru";
        const QByteArray serviceQuery = "a=" + enc(a) + "&f=json&final_url=" + enc("https://x.test/a b?c=d") +
                                        "&k=client-7&mode=" + enc("pop up") + "&ts=" + ts;
        const QByteArray inner = service + '?' + signedWith(service, serviceQuery, key);
        const QByteArray login = "https://web.example.test/karma_api/karma_client2web_login.php";
        const QByteArray loginQuery = "a=" + a + "&d=" + enc(inner) + "&k=client-7&owner=alice&ts=" + ts;
        expected.append(login + '?' + signedWith(login, loginQuery, key));
    }
    EXPECT_TRUE(expected.contains(address)) << address.toStdString() << "\n"
                                            << expected.first().toStdString();
}
