#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/uploadoperations.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "tests/Classes/filesharing/support.h"

#include <gtest/gtest.h>

using FS = MCFileMessageState;

TEST(FileAgent, AStoredLinkBecomesAnIncomingFileWaitingForItsDescription) {
    sharingtest::AppFolder folder;
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("kvim"),
                                     QStringLiteral("files.kvim.test"));
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("uvo"),
                                     QStringLiteral("files.uvo.test"));
    fileendpoints::loadFromConfig();
    const auto agent = MCFileAgent::create(nullptr);
    struct Case {
        const char* text;
        const char* link;
    } const cases[] = {
        {"http://files.kvim.test/get/Ab12", "http://files.kvim.test/get/Ab12"},
        // The UVO form is asked of the KVIM host by its id.
        {"look http://files.uvo.test/files/get?fileId=Zx9 here", "http://files.kvim.test/Zx9"},
    };
    for (const Case& c : cases) {
        KVMessage row;
        const QVariantMap info{{msginfo::kType, 510},
                               {msginfo::kText, QString::fromLatin1(c.text)},
                               {msginfo::kBuddyPid, QStringLiteral("me|mmp|peer")}};
        ASSERT_TRUE(agent->fillNewMessage(row, info));
        EXPECT_EQ(row.fileMessageState, int(FS::HostInfo));
        const MCMsgPtr message = MCMsg::wrap(row);
        const auto host = filerecords::hostInfoOf(*message);
        ASSERT_TRUE(host);
        EXPECT_EQ(host->linkCodeURL, QString::fromLatin1(c.link));
        EXPECT_TRUE(filerecords::descriptorOf(*message));
    }
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 2);
    MCFileAgent::setAutoDownloadOption(7);
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 2);
    MCFileAgent::setAutoDownloadOption(3);
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 3);
    platform::Config::instance().clear();
}

TEST(FileAgent, LinkTextsNameTheHostOfThePeersNetwork) {
    sharingtest::AppFolder folder;
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("kvim"),
                                     QStringLiteral("files.kvim.test"));
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("uvo"),
                                     QStringLiteral("files.uvo.test"));
    fileendpoints::loadFromConfig();
    const MCMsgPtr message = sharingtest::fileMessage(1, MCMsgType::Photo, true, FS::SendFileUrl);
    MCFileDescriptor descriptor;
    descriptor.linkcode = QStringLiteral("L1");
    descriptor.ulinkcode = QStringLiteral("U1");
    filerecords::setDescriptor(*message, descriptor);
    EXPECT_EQ(MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message),
              QStringLiteral("http://files.kvim.test/get/U1"));
    message->setPeerBuddyPID(QStringLiteral("me|vav|peer"));
    EXPECT_EQ(MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message),
              QStringLiteral("http://files.uvo.test/files/get?fileId=L1"));
    // Both forms are file links again for the receiving side.
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForText(
                  MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message)),
              510);
    platform::Config::instance().clear();
}
