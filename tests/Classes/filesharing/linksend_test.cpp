// A photo's link handed to a real KVIM account on the loopback server, over the real message store. The
// moment the account has the link (it keeps a copy that it sends again after a restart), what is on disk
// must already say "sent": a kill then, and a restart over those files, must not send the link again.
// The server's answer to the link reaches the photo as it reaches a text.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/uploadoperations.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/store/messagedatabase.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using FS = MCFileMessageState;
using tivra::test::waitUntil;

namespace {

const QString kIvan = QStringLiteral("ivan@example.test");
const QString kMaria = QStringLiteral("maria@example.test");
const QString kPid = kIvan + QStringLiteral("|mmp|") + kMaria;
const QString kUvoPid = QStringLiteral("500100|vav|500200");

// What a kill leaves of the message engine's files at this moment: the queue and block files, then the
// store and its log (a write in flight is cut short, as a kill would cut it).
void copyAsKilled(const QString& from, const QString& to) {
    ASSERT_TRUE(QDir().mkpath(to));
    for (const char* name :
         {"messages.queue", "messages.block", "Tivra.sqlite-wal", "Tivra.sqlite", "Tivra.sqlite-open"}) {
        const QString source = QDir(from).filePath(QString::fromLatin1(name));
        if (QFile::exists(source)) {
            ASSERT_TRUE(QFile::copy(source, QDir(to).filePath(QString::fromLatin1(name)))) << name;
        }
    }
}

class LinkSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterDataFolder(dir);
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        testnet::ConfigWriter config;
        server.writeConfig(config);
        ASSERT_TRUE(platform::Config::instance().parse(config.text()));
        platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("kvim"),
                                         QStringLiteral("files.kvim.test"));
        fileendpoints::loadFromConfig();
        apptest::storeAccount(QStringLiteral("kvim"), kIvan, QStringLiteral("ivan-demo"));
    }
    void TearDown() override {
        MCFileSharingSendFileUrlOperation::handOverHook() = nullptr;
        MCFileSharingManager::endDefaultManager();
        maria.reset();
        agent.reset();
        ivan.reset();
        apptest::stopProfiles();
        engine.reset();
        IMProfilesManager::instance()->clear();
        IMProfilesManager::setStorageDirectory({});
        apptest::leaveAppFolder();
        server.stop();
    }
    // The engine over `documents`, saving the chat's messages with `agent`.
    void startEngine(const QString& documents, const std::shared_ptr<MCMsgAgent>& agent) {
        engine = std::make_unique<KVMessageEngine>(documents, platform::UserDefaults::standard());
        engine->setContactExists([](const QString& pid) { return pid == kPid || pid == kUvoPid; });
        ASSERT_EQ(engine->start(), StoreStatus::Ok);
        KVMsgAccountDirectory::Account account;
        account.imAgent = agent;
        account.fileAgent = agent;
        engine->directory()->setAccounts(
            {{msginfo::profileUidFromPid(kPid), account}, {msginfo::profileUidFromPid(kUvoPid), account}});
        KVMsgProcessingManager::start();
    }
    std::optional<KVMessage> row(std::uint64_t localId) const {
        return engine->store()->read().message(localId);
    }
    // Ivan signed in over the engine of `documents`, with the file agent that sends his photos.
    void signInIvan(const QString& documents) {
        ivan = apptest::startProfiles(true)->profileAtIndex(0);
        ASSERT_TRUE(ivan);
        agent = MCFileAgent::create(ivan);
        ivan->setFileAgent(agent);
        startEngine(documents, agent);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil(
            [&] { return ivan->isConnected() && (maria = ProfilesManager::shared()->buddyWithPid(kPid)); },
            10000));
    }
    // A stored photo to Maria, on the host, whose link is all that is left to send.
    MCMsgPtr storedPhoto(std::uint64_t id, const QString& ulinkcode) {
        const MCMsgPtr stored = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::SendFileUrl);
        stored->setPeerBuddyPID(kPid);
        stored->setIsResendEnable(true); // as the agent makes a photo
        MCFileDescriptor descriptor;
        descriptor.ulinkcode = ulinkcode;
        filerecords::setDescriptor(*stored, descriptor);
        EXPECT_EQ(
            engine->store()->write([&](MessageDatabase::Transaction& t) { return t.insert(stored->row()); }),
            StoreStatus::Ok);
        const MCMsgPtr photo = engine->messageManager()->getByLocalId(id);
        if (photo) {
            photo->setAgent(agent);
            photo->setPeerBuddy(maria);
        }
        return photo;
    }

    QTemporaryDir dir;
    testnet::kvim::KvimServer server;
    std::unique_ptr<KVMessageEngine> engine;
    AccountPtr ivan;
    std::shared_ptr<MCFileAgent> agent;
    BuddyPtr maria;
};

} // namespace

TEST_F(LinkSendTest, AKillTheMomentTheAccountHasTheLinkSendsItOnceAndItsAnswerMarksThePhotoDelivered) {
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    const QString killed = dir.filePath(QStringLiteral("killed"));
    signInIvan(documents);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint64_t id = 901;
    const MCMsgPtr photo = storedPhoto(id, QStringLiteral("Ab12"));
    ASSERT_TRUE(photo);

    int handOvers = 0;
    std::uint64_t reference = 0;
    MCFileSharingSendFileUrlOperation::handOverHook() = [&](const MCMsg&, unsigned opid) {
        ++handOvers;
        reference = IMProfilesManager::operationsManagerInstance()->operationReference(opid);
        copyAsKilled(documents, killed);
    };
    MCFileSharingManager* files = MCFileSharingManager::defaultManager();
    files->start();
    files->processMessage(photo);
    ASSERT_TRUE(waitUntil([&] { return photo->state() == MCMsgState::Delivered; }, 10000))
        << int(photo->state());
    EXPECT_EQ(photo->fileMessageState(), FS::Done);
    EXPECT_EQ(handOvers, 1);
    // The account's copy names the row, so that its answer after a restart finds the photo.
    EXPECT_EQ(reference, id);
    EXPECT_EQ(server.offlineCount(kMaria), 1);
    ASSERT_TRUE(waitUntil([&] { return row(id) && row(id)->state == int(MCMsgState::Delivered); }, 10000));

    // The restart over what the kill left.
    MCFileSharingManager::endDefaultManager();
    apptest::stopProfiles();
    engine.reset();
    startEngine(killed, MCFileAgent::create(nullptr));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return engine->processingManager()->isIdle(); }, 10000));
    const std::optional<KVMessage> afterKill = row(id);
    ASSERT_TRUE(afterKill);
    EXPECT_EQ(afterKill->fileMessageState, int(FS::Done));
    EXPECT_EQ(afterKill->state, int(MCMsgState::Sent));
    MCFileSharingManager* again = MCFileSharingManager::defaultManager();
    again->start();
    again->processNextMessage();
    EXPECT_FALSE(again->isMessageProcessingRightNow(id));
    EXPECT_EQ(handOvers, 1);
}

// A kill after the photo's row said "sent" and before the account saved its copy of the link: the
// account's saved state names no such link. The next start marks the photo failed, once, and sends
// nothing by itself; Try Again sends the link, and the network's answer marks the photo delivered.
TEST_F(LinkSendTest, ALinkAKillKeptFromLeavingIsMarkedFailedOnceAndTryAgainSendsIt) {
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    const QString killed = dir.filePath(QStringLiteral("killed"));
    ASSERT_TRUE(QDir().mkpath(killed));
    signInIvan(documents);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint64_t id = 902;
    const MCMsgPtr photo = storedPhoto(id, QStringLiteral("Cd34"));
    ASSERT_TRUE(photo);
    // The account's files as they are before it has the link: a kill before its next save leaves them.
    ivan->cpp_profile()->save();
    const QString profiles = QDir(documents).filePath(QStringLiteral("profiles.dat"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(profiles); }, 10000));
    ASSERT_TRUE(QFile::copy(profiles, QDir(killed).filePath(QStringLiteral("profiles.dat"))));
    MCFileSharingSendFileUrlOperation::handOverHook() = [&](const MCMsg&, unsigned) {
        copyAsKilled(documents, killed);
    };
    MCFileSharingManager::defaultManager()->start();
    MCFileSharingManager::defaultManager()->processMessage(photo);
    ASSERT_TRUE(waitUntil([&] { return photo->state() == MCMsgState::Delivered; }, 10000));
    const int reached = server.offlineCount(kMaria);
    MCFileSharingManager::endDefaultManager();
    apptest::stopProfiles();
    engine.reset();
    IMProfilesManager::instance()->clear();

    // Two starts over what the kill left: the first marks the photo failed, the second changes nothing.
    IMProfilesManager::setStorageDirectory(killed);
    std::shared_ptr<MCFileAgent> liveAgent;
    for (int restart = 0; restart < 2; ++restart) {
        startEngine(killed, MCFileAgent::create(nullptr));
        ASSERT_FALSE(HasFatalFailure());
        AccountPtr again = apptest::startProfiles(true)->profileAtIndex(0);
        ASSERT_TRUE(again);
        liveAgent = MCFileAgent::create(again);
        again->setFileAgent(liveAgent);
        ASSERT_TRUE(waitUntil([&] { return again->isConnected() && again->contactListLoaded(); }, 10000));
        engine->refreshAccounts();
        ASSERT_TRUE(waitUntil(
            [&] {
                return engine->processingManager()->isIdle() && row(id) &&
                       row(id)->state == int(MCMsgState::Failed);
            },
            10000))
            << (row(id) ? row(id)->state : -1);
        EXPECT_EQ(row(id)->result, MCMsgResult::Failed);
        EXPECT_EQ(row(id)->fileMessageState, int(FS::Done));
        EXPECT_EQ(server.offlineCount(kMaria), reached); // nothing went by itself
        if (restart == 1) {
            break;
        }
        apptest::stopProfiles();
        engine.reset();
        IMProfilesManager::instance()->clear();
    }

    // Try Again: the link goes once, and its answer marks the photo delivered, on disk too.
    const MCMsgPtr failed = engine->messageManager()->getByLocalId(id);
    ASSERT_TRUE(failed);
    failed->setAgent(liveAgent);
    failed->setPeerBuddy(ProfilesManager::shared()->buddyWithPid(kPid));
    EXPECT_TRUE(msgkinds::isSuccess(failed->retry()));
    ASSERT_TRUE(waitUntil([&] { return row(id) && row(id)->state == int(MCMsgState::Delivered); }, 10000));
    EXPECT_EQ(row(id)->result, MCMsgResult::OK);
    EXPECT_EQ(server.offlineCount(kMaria), reached + 1);
}

// What a start does with stored link rows, by what the account's saved state says of them.
TEST_F(LinkSendTest, AtTheNextStartOnlyHandedOverLinksThatNoSavedTextNamesFail) {
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    const QString other = QStringLiteral("anna@example.test|mmp|") + kMaria;
    struct Case {
        std::uint64_t id;
        MCMsgType type;
        MCMsgState state;
        std::int32_t result;
        QString pid;
        int named; // 0 not named, 1 waiting to be sent, 2 left
        MCMsgState endState;
        std::int32_t endResult;
    };
    const QList<Case> cases = {
        {11, MCMsgType::Photo, MCMsgState::Sent, MCMsgResult::HandedOver, kPid, 0, MCMsgState::Failed,
         MCMsgResult::Failed},
        {12, MCMsgType::Video, MCMsgState::InProgress, MCMsgResult::HandedOver, kPid, 0, MCMsgState::Failed,
         MCMsgResult::Failed}, // sent again by Try Again
        {13, MCMsgType::Photo, MCMsgState::InProgress, MCMsgResult::HandedOver, kPid, 1,
         MCMsgState::InProgress, MCMsgResult::HandedOver},
        {14, MCMsgType::Photo, MCMsgState::Sent, MCMsgResult::HandedOver, kPid, 2, MCMsgState::Sent,
         MCMsgResult::OK},
        // No answer came to a link that an earlier build sent: it is not taken for one that never left.
        {15, MCMsgType::Photo, MCMsgState::Sent, MCMsgResult::OK, kPid, 0, MCMsgState::Sent, MCMsgResult::OK},
        {16, MCMsgType::Photo, MCMsgState::Sent, MCMsgResult::HandedOver, other, 0, MCMsgState::Sent,
         MCMsgResult::HandedOver}, // another account's
        // A UVO account keeps no copy of what it was given: its link that no answer reached fails.
        {17, MCMsgType::Photo, MCMsgState::Sent, MCMsgResult::HandedOver, kUvoPid, 0, MCMsgState::Failed,
         MCMsgResult::Failed},
    };
    startEngine(documents, MCFileAgent::create(nullptr));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(engine->store()->write([&](MessageDatabase::Transaction& t) {
        for (const Case& c : cases) {
            const MCMsgPtr m = sharingtest::fileMessage(c.id, c.type, true, FS::Done, c.state);
            m->setPeerBuddyPID(c.pid);
            m->setResult(c.result);
            if (!t.insert(m->row())) {
                return false;
            }
        }
        return true;
    }),
              StoreStatus::Ok);
    engine.reset();
    startEngine(documents, MCFileAgent::create(nullptr));
    ASSERT_FALSE(HasFatalFailure());
    QList<quint64> waiting;
    QList<quint64> left;
    for (const Case& c : cases) {
        if (c.named != 0) {
            (c.named == 1 ? waiting : left) << c.id;
        }
    }
    engine->unsentTexts()->noteRestored(waiting, left);
    EXPECT_EQ(engine->unsentTexts()->settle(msginfo::profileUidFromPid(kPid)), 2);
    EXPECT_EQ(engine->unsentTexts()->settle(msginfo::profileUidFromPid(kUvoPid)), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->processingManager()->isIdle(); }, 10000));
    for (const Case& c : cases) {
        const std::optional<KVMessage> r = row(c.id);
        ASSERT_TRUE(r) << c.id;
        EXPECT_EQ(r->state, int(c.endState)) << c.id;
        EXPECT_EQ(r->result, c.endResult) << c.id;
        EXPECT_EQ(r->fileMessageState, int(FS::Done)) << c.id;
    }
}
