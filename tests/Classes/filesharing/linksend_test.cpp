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
        apptest::stopProfiles();
        engine.reset();
        IMProfilesManager::instance()->clear();
        apptest::leaveAppFolder();
        server.stop();
    }
    // The engine over `documents`, saving the chat's messages with `agent`.
    void startEngine(const QString& documents, const std::shared_ptr<MCMsgAgent>& agent) {
        engine = std::make_unique<KVMessageEngine>(documents, platform::UserDefaults::standard());
        engine->setContactExists([](const QString& pid) { return pid == kPid; });
        ASSERT_EQ(engine->start(), StoreStatus::Ok);
        KVMsgAccountDirectory::Account account;
        account.imAgent = agent;
        account.fileAgent = agent;
        engine->directory()->setAccounts({{msginfo::profileUidFromPid(kPid), account}});
        KVMsgProcessingManager::start();
    }
    std::optional<KVMessage> row(std::uint64_t localId) const {
        return engine->store()->read().message(localId);
    }

    QTemporaryDir dir;
    testnet::kvim::KvimServer server;
    std::unique_ptr<KVMessageEngine> engine;
};

} // namespace

TEST_F(LinkSendTest, AKillTheMomentTheAccountHasTheLinkSendsItOnceAndItsAnswerMarksThePhotoDelivered) {
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    const QString killed = dir.filePath(QStringLiteral("killed"));
    AccountPtr ivan = apptest::startProfiles(true)->profileAtIndex(0);
    ASSERT_TRUE(ivan);
    const auto agent = MCFileAgent::create(ivan);
    ivan->setFileAgent(agent);
    startEngine(documents, agent);
    ASSERT_FALSE(HasFatalFailure());
    BuddyPtr maria;
    ASSERT_TRUE(waitUntil(
        [&] { return ivan->isConnected() && (maria = ProfilesManager::shared()->buddyWithPid(kPid)); },
        10000));

    // A photo on the host whose link is all that is left to send.
    const std::uint64_t id = 901;
    const MCMsgPtr stored = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::SendFileUrl);
    stored->setPeerBuddyPID(kPid);
    MCFileDescriptor descriptor;
    descriptor.ulinkcode = QStringLiteral("Ab12");
    filerecords::setDescriptor(*stored, descriptor);
    ASSERT_EQ(
        engine->store()->write([&](MessageDatabase::Transaction& t) { return t.insert(stored->row()); }),
        StoreStatus::Ok);
    const MCMsgPtr photo = engine->messageManager()->getByLocalId(id);
    ASSERT_TRUE(photo);
    photo->setAgent(agent);
    photo->setPeerBuddy(maria);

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
    EXPECT_FALSE(again->isInWork(id));
    EXPECT_EQ(handOvers, 1);
}
