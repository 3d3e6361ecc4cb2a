/*
 * Checks the file agent over the whole life of a file message: links turned into incoming messages
 * and back into link texts, copies for the album, what each save stores, arriving and sent files,
 * retries and error reports. Rows, messages and info maps are converted into each other, so many
 * cases write through one form and read through another. Configuration, the default transfer
 * manager, the agent factories and the shared message services are process-wide. Tests that set
 * them clear them again at the end, so that later cases start clean. Work that goes on in the
 * background is waited for before its result is read.
 */
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/filesharingsetup.h"
#include "Classes/filesharing/uploadoperations.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QSet>

#include <gtest/gtest.h>

using FS = MCFileMessageState;

// Takes the path of a stored row: fillNewMessage() finds the link in the text, and the records are
// then read back through a message wrapped around that row.
TEST(FileAgent, AStoredLinkBecomesAnIncomingFileWaitingForItsDescription) {
    sharingtest::AppFolder folder;
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("kvim"),
                                     QStringLiteral("files.kvim.test"));
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("uvo"),
                                     QStringLiteral("files.uvo.test"));
    // Takes the host names from the configuration, so both have to be set before it.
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
        // The file is not fetched yet: the first step is to ask the host about it.
        EXPECT_EQ(row.fileMessageState, int(FS::HostInfo));
        const MCMsgPtr message = MCMsg::wrap(row);
        const auto host = filerecords::hostInfoOf(*message);
        ASSERT_TRUE(host);
        EXPECT_EQ(host->linkCodeURL, QString::fromLatin1(c.link));
        EXPECT_TRUE(filerecords::descriptorOf(*message));
    }
    // With nothing stored the option reads 2; after 7, which is out of range, it still reads 2,
    // while 3 is kept.
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 2);
    MCFileAgent::setAutoDownloadOption(7);
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 2);
    MCFileAgent::setAutoDownloadOption(3);
    EXPECT_EQ(MCFileAgent::autoDownloadOption(), 3);
    // The configuration is one object for the whole process; the host names must not reach later
    // tests.
    platform::Config::instance().clear();
}

// The two codes of the descriptor differ, L1 and U1, so a link built from the wrong one fails the
// comparison.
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
    // This form uses ulinkcode after "/get/".
    EXPECT_EQ(MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message),
              QStringLiteral("http://files.kvim.test/get/U1"));
    // Changing just the peer's id to one with "vav" in the middle switches both the host and the
    // code used.
    message->setPeerBuddyPID(QStringLiteral("me|vav|peer"));
    EXPECT_EQ(MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message),
              QStringLiteral("http://files.uvo.test/files/get?fileId=L1"));
    // Both forms are file links again for the receiving side.
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForText(
                  MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message)),
              510);
    platform::Config::instance().clear();
}

// Covers a copy that keeps its source, a copy that removes it, a missing source, and a copy that
// cannot be written.
TEST(FileAgent, TheAlbumGetsCopiesUnderNewNamesAndASourceGoesOnlyOnceItsCopyIsWritten) {
    sharingtest::AppFolder folder;
    const auto agent = MCFileAgent::create(nullptr);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString kept = folder.path(QStringLiteral("kept.jpg"));
    const QString moved = folder.path(QStringLiteral("moved.jpg"));
    ASSERT_TRUE(picture.save(kept, "JPEG") && picture.save(moved, "JPEG"));
    QFile source(kept);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The bytes are read before any saving, to compare the copy with the original file and not
    // with a picture encoded again.
    const QByteArray bytes = source.readAll();

    // The picture comes back from the call itself, while the files are looked at only after
    // waitForSaves().
    EXPECT_EQ(agent->savePhotoAtPath(kept, false).size(), QSize(40, 30));
    EXPECT_EQ(agent->savePhotoAtPath(moved, true).size(), QSize(40, 30));
    EXPECT_TRUE(agent->savePhotoAtPath(folder.path(QStringLiteral("none.jpg")), true).isNull());
    agent->waitForSaves();
    const QDir pictures(filegallery::picturesDirPath());
    const QStringList saved = pictures.entryList({QStringLiteral("IMG_*.jpg")}, QDir::Files);
    // Stops here on another count, because first() below needs a list that is not empty.
    ASSERT_EQ(saved.size(), 2) << saved.join(u' ').toStdString();
    // Both sources were encoded from the same picture in the same way, so whichever copy comes
    // first can be compared with the bytes of kept.jpg.
    QFile copy(pictures.filePath(saved.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    // The flag decides: false leaves the source, true removes it.
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(moved));
    EXPECT_TRUE(pictures.entryList(QDir::Hidden | QDir::Files).size() == 2); // no part file left

    // The Videos folder cannot be made: the clip stays where it is.
    QFile blocker(filegallery::videosDirPath());
    // An ordinary file now takes the path of the folder, so no folder can be made there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString clip = folder.path(QStringLiteral("clip.mp4"));
    QFile clipFile(clip);
    ASSERT_TRUE(clipFile.open(QIODevice::WriteOnly) && clipFile.write("not much") > 0);
    clipFile.close();
    // Asks for the source to be removed, as with moved.jpg; since the copy fails, the removal must
    // not happen, or the clip would be lost altogether.
    agent->saveVideoFromURL(QUrl::fromLocalFile(clip), true);
    agent->waitForSaves();
    EXPECT_TRUE(QFile::exists(clip));
}

// The source lies in a temporary folder of its own, so the path of the copy shows that it follows
// the data folder and not the place of the source.
TEST(FileAgent, ACopyForTheAlbumOfADataFolderGivenOnTheCommandLineStaysInsideIt) {
    QTemporaryDir data;
    // Empty values take away the folders set for tests, so that the data folder decides.
    filegallery::setDirsForTesting({}, {});
    platform::AppFolders::setDataDir(data.path());
    QTemporaryDir source;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString photo = source.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    // saveCopy() returns the path of the finished copy, so there is nothing to wait for here.
    const QString copy = filegallery::saveCopy(photo, false);
    // The data folder is process-wide and is reset as soon as the copy is made; the checks below
    // use the path already returned.
    platform::AppFolders::setDataDir({});
    EXPECT_TRUE(copy.startsWith(data.path() + QStringLiteral("/Pictures/"))) << copy.toStdString();
    EXPECT_TRUE(QFile::exists(copy));
}

// Runs the save path message, info map, row: once for a new row, then twice with one changed
// update whose source type alone differs.
TEST(FileAgent, EverySaveStoresTheFileStateItsRetryDateAndRecordsButAPushChangesNothing) {
    sharingtest::AppFolder folder;
    const auto agent = MCFileAgent::create(nullptr);
    const MCMsgPtr message = sharingtest::fileMessage(4, MCMsgType::Photo, true, FS::Upload);
    const QDateTime retry = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    message->setFileOperationRetryDate(retry);
    KVMessage row;
    // generateInfoFromMessage() puts the file state and the retry date into the map, and
    // fillNewMessage() writes them to the row.
    ASSERT_TRUE(agent->fillNewMessage(row, agent->generateInfoFromMessage(*message)));
    EXPECT_EQ(row.fileMessageState, int(FS::Upload));
    EXPECT_EQ(row.fileOperationRetryDate, retry);

    message->setFileMessageState(FS::CheckAvailability);
    // An empty date is a change as well: it has to clear the stored date, not be passed over.
    message->setFileOperationRetryDate({});
    // The records are read, extended and set again as a whole, so those already there are kept
    // beside "step".
    QVariantMap records = message->operationInfo();
    records.insert(QStringLiteral("step"), 8);
    message->setOperationInfo(records);
    QVariantMap update = agent->generateInfoFromMessage(*message);
    update.insert(msginfo::kSourceType, int(MCMsgSource::Push));
    // The push is tried on a copy, so row still holds the first save when the online update comes.
    KVMessage pushed = row;
    agent->doUpdateMessage(pushed, update);
    // Compares whole rows, so a push that touched any compared field would fail here.
    EXPECT_EQ(pushed, row);
    update.insert(msginfo::kSourceType, int(MCMsgSource::Online));
    agent->doUpdateMessage(row, update);
    EXPECT_EQ(row.fileMessageState, int(FS::CheckAvailability));
    EXPECT_FALSE(row.fileOperationRetryDate.isValid());
    // The record is read through a message made from the row, which shows that it was stored and
    // not just kept in the first message.
    EXPECT_EQ(MCMsg::wrap(row)->operationInfo().value(QStringLiteral("step")).toInt(), 8);
}

// A link that comes with a push (outside the pipeline) becomes an incoming file message waiting for its
// description, stored and handed to the manager; a push or history copy of a message already stored is
// answered by that message, and only an online text always makes a new one.
TEST(FileAgent, AnArrivingLinkIsOneIncomingFileMessageAndAKnownOneIsNotMadeAgain) {
    QTemporaryDir dir;
    apptest::enterAppFolder(dir);
    platform::Config::instance().set(QStringLiteral("files"), QStringLiteral("kvim"),
                                     QStringLiteral("files.kvim.test"));
    // Without the configured host the text would not match a file host of this test, so this comes
    // before the first arriving link.
    fileendpoints::loadFromConfig();
    auto saver = std::make_shared<apptest::RecordingSaver>();
    auto processing = apptest::startProcessing(dir, saver);
    auto store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Documents/Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    KVMessageManager messages(store);
    // Registers the address of a local object; it is set to null again below, before the object is
    // destroyed.
    KVMessageManager::setShared(&messages);
    KVMessageIdCounter ids(platform::UserDefaults::standard());
    KVMessageIdCounter::setShared(&ids);
    const QString pid = QStringLiteral("ivan@example.test|mmp|maria@example.test");
    auto maria = std::make_shared<Buddy>(QStringLiteral("maria@example.test"), IMContactHandle());
    maria->updateInfo({{QStringLiteral("pid"), pid}});
    const QDateTime at = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    const QString link = QStringLiteral("http://files.kvim.test/get/Ab12");
    KVMessage known;
    // The local id that marks the stored message: an answer with 77 is the known message, another
    // id means a new one was made.
    known.localId = 77;
    known.type = int(MCMsgType::Photo);
    known.peerBuddyPID = pid;
    known.archiveID = QStringLiteral("a1");
    known.time = at;
    known.text = link;
    // A state further on than HostInfo, so a known message that was started over would be noticed.
    known.fileMessageState = int(FS::Download);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& t) { return t.insert(known); }),
              StoreStatus::Ok);
    const auto agent = MCFileAgent::create(nullptr);

    // The first two cases share the archive id a1 and differ in their source alone; the third is a
    // push like the first, but with the unknown id a2.
    struct Case {
        const char* name;
        QString archiveId;
        int sourceType;
        bool isNew;
    } const cases[] = {
        {"a push of the stored message", QStringLiteral("a1"), int(MCMsgSource::Push), false},
        {"an online text with the same archive id", QStringLiteral("a1"), int(MCMsgSource::Online), true},
        {"a push of another message", QStringLiteral("a2"), int(MCMsgSource::Push), true},
    };
    sharingtest::RecordedReports reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports are emptied for each case, so the list compared below holds this arrival alone.
        reports.clear();
        const MCMsgPtr message =
            agent->handleArrivingIncommingMessage(link, maria, at, QString(), c.archiveId, c.sourceType);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->localId() != 77, c.isNew);
        // A new incoming file is reported once, with the networks it came over.
        EXPECT_EQ(reports.logged,
                  c.isNew ? QStringList{QStringLiteral("FileDownload/Initialized")} : QStringList{});
        if (c.isNew) {
            EXPECT_EQ(reports.loggedInfo.first().value(QStringLiteral("SenderProtocol")), maria->service());
        }
        // A known message ends its checks here; those below describe a freshly made one.
        if (!c.isNew) {
            EXPECT_EQ(message->fileMessageState(), FS::Download); // the transfer goes on where it was
            continue;
        }
        EXPECT_EQ(message->type(), int(MCMsgType::File));
        EXPECT_FALSE(message->isOutgoing());
        EXPECT_EQ(message->fileMessageState(), FS::HostInfo);
        EXPECT_EQ(message->state(), MCMsgState::InProgress);
        // Of the two new messages, the online one is marked online and the pushed one is not.
        EXPECT_EQ(message->isOnline(), c.sourceType == int(MCMsgSource::Online));
        ASSERT_TRUE(filerecords::hostInfoOf(*message));
        EXPECT_EQ(filerecords::hostInfoOf(*message)->linkCodeURL, link);
    }
    // Two of the three cases made a message, and each waits in the manager; the known one was not
    // added.
    EXPECT_EQ(MCFileSharingManager::defaultManager()->pendingCount(), 2);
    // Each new message went to the store once.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return processing->isIdle(); }, 10000));
    // A set of local ids counts messages and not saves.
    QSet<qulonglong> stored;
    for (const QVariantMap& info : saver->saved()) {
        // Later changes of a message are saved as updates and are skipped, which leaves the first
        // saves.
        if (!info.value(msginfo::kMarkAsUpdate).toBool()) {
            stored.insert(info.value(msginfo::kLocalId).toULongLong());
        }
    }
    EXPECT_EQ(stored.size(), 2);
    // The known message was not saved again as a new one.
    EXPECT_FALSE(stored.contains(77));

    // A file info of an event is received by its MIME type; one without a type makes nothing.
    EXPECT_EQ(agent
                  ->recieveMessageWithInfo({{QStringLiteral("mimeType"), QStringLiteral("video/mp4")},
                                            {QStringLiteral("url"), link}},
                                           maria, at, true)
                  ->type(),
              int(MCMsgType::Video));
    EXPECT_FALSE(agent->recieveMessageWithInfo({{QStringLiteral("url"), link}}, maria, at, false));
    // The comparison minds upper and lower case: "image/png" gives 500, but "Image/png" falls to
    // 510 like any type that is neither image nor video here.
    for (const auto& [mime, type] :
         {std::pair{"image/png", 500}, {"video/mp4", 501}, {"Image/png", 510}, {"application/pdf", 510}}) {
        EXPECT_EQ(MCFileAgent::messageTypeByFileInfo(QString::fromLatin1(mime)), type) << mime;
    }
    // Codes 1 and 2 are a failed connection and a timeout, which may pass; the host's answer 404
    // counts as final.
    EXPECT_FALSE(MCFileAgent::isFatalNetworkError(1));
    EXPECT_FALSE(MCFileAgent::isFatalNetworkError(2));
    EXPECT_TRUE(MCFileAgent::isFatalNetworkError(404));

    // The manager ends first, while the services are still there; then the shared pointers are
    // cleared, the processing is released, and the app folder is left last.
    MCFileSharingManager::endDefaultManager();
    KVMessageIdCounter::setShared(nullptr);
    KVMessageManager::setShared(nullptr);
    KVMsgProcessingManager::setShared(nullptr);
    processing.reset();
    apptest::leaveAppFolder();
}

// The web session made after file sharing is installed has its file and text agents, each for the types
// the session hands them.
TEST(FileAgent, TheWebSessionGetsItsFileAndTextAgents) {
    sharingtest::AppFolder folder;
    filesharing::installFileSharing();
    VavSession session;
    for (int type : {500, 501, 510}) {
        // The cast gives null both for a missing agent and for one of another class, so one check
        // covers the two.
        EXPECT_TRUE(dynamic_cast<MCFileAgent*>(session.agentByMessageType(type).get())) << type;
    }
    EXPECT_TRUE(dynamic_cast<MCTextImAgent*>(session.agentByMessageType(100).get()));
    // Empty factories undo the installation, which would otherwise last for every later test in
    // the process.
    VavSession::setAgentFactory({});
    KVMessageEngine::setFileAgentFactory({});
}

// Error texts of the reports: the HTTP client's codes and the file-sharing ones, each through the app's
// localisation, and the report labels with and without the error an error came from.
TEST(FileAgent, ErrorsAreReportedByTheirCodesTextsAndTheErrorTheyCameFrom) {
    using uikit::loc;
    const std::pair<int, const char*> http[] = {{1, "Connection Failure"},
                                                {2, "Request Timed Out"},
                                                {6, "Internal Error While Building Request"},
                                                {7, "Internal Error While Applying Credentials"},
                                                {8, "File Management Error"},
                                                {9, "Too Much Redirection Error"},
                                                {10, "Unhandled Exception Error"},
                                                {11, "Compression Error"}};
    // The expected text goes through loc() too, so the check holds whatever language the texts are
    // shown in.
    for (const auto& [code, text] : http) {
        EXPECT_EQ(httperror::errorCodeToText(code), loc(QString::fromLatin1(text))) << code;
    }
    // Codes without a text of their own give an empty string; 3000 belongs to file sharing and is
    // unknown to the HTTP texts.
    for (const int code : {0, 12, 3000}) {
        EXPECT_TRUE(httperror::errorCodeToText(code).isEmpty()) << code;
    }
    EXPECT_EQ(MCFileAgent::errorCodeToText(3007), loc(QStringLiteral("Got Unexpected MimeType")));
    EXPECT_TRUE(MCFileAgent::errorCodeToText(3011).isEmpty());

    // The four values are the domain, the code, and then the domain and code of the error it came
    // from; an empty domain with 0 means there was none.
    const httperror::ReportedError timedOut{httperror::kDomain, httperror::TimedOut, {}, 0};
    EXPECT_TRUE(httperror::isHttpClientError(timedOut));
    EXPECT_FALSE(httperror::isHttpClientError({QStringLiteral("UVO file download fail"), 3007, {}, 0}));
    // An HTTP client error is labelled with the layer, a colon and the text of its code.
    EXPECT_EQ(httperror::errorReportLable(timedOut), loc(QStringLiteral("Network Layer")) +
                                                         QStringLiteral(": ") +
                                                         loc(QStringLiteral("Request Timed Out")));
    // With an error underneath, its domain and number follow after a comma, here "posix 111".
    EXPECT_EQ(httperror::errorReportLable({httperror::kDomain, 1, QStringLiteral("posix"), 111}),
              loc(QStringLiteral("Network Layer")) + QStringLiteral(": ") +
                  loc(QStringLiteral("Connection Failure")) + QStringLiteral(", ") +
                  loc(QStringLiteral("Secondery Error")) + QStringLiteral(": posix 111"));
    // A file-sharing error has no layer in front: its label starts with the text of the code.
    EXPECT_EQ(MCFileAgent::errorReportLable({QStringLiteral("UVO fail to upload file"), 3023, {}, 0}),
              loc(QStringLiteral("Got Unexpected Http Code")));
    // Here the words before "posix 13" are fixed and are not passed through loc(), unlike those of
    // the HTTP label.
    EXPECT_EQ(MCFileAgent::errorReportLable(
                  {QStringLiteral("UVO fail to upload file"), 3003, QStringLiteral("posix"), 13}),
              loc(QStringLiteral("Fail To Open Local File")) + QStringLiteral(", Secondary Error: posix 13"));
}

// The host's report that a sent file message never reached the peer fails it and is one usage event;
// its other reports are none.
TEST(FileAgent, AFileMessageTheHostFailedToDeliverIsReported) {
    sharingtest::AppFolder folder;
    sharingtest::RecordedReports reports;
    const auto agent = MCFileAgent::create(nullptr);
    const MCMsgPtr message = sharingtest::fileMessage(5, MCMsgType::Photo, true, FS::Done);
    message->setAgent(agent);
    // The id has to match the 811 in the event name, and it is set before observing starts.
    message->setMsgId(811);
    message->observeMessageStateChangeOnHost(true);
    // The same error code goes with both states, so the word "failed" makes the difference and not
    // the code.
    const auto report = [](const QString& state) {
        platform::NotificationCenter::instance().post(
            MCMsg::makeMsgStateChangedOnHostEventName(811), nullptr,
            {{QStringLiteral("state"), state}, {QStringLiteral("errorCode"), 1040}});
    };
    report(QStringLiteral("sent"));
    EXPECT_TRUE(reports.events.isEmpty());
    report(QStringLiteral("failed"));
    // Read right after posting, with no wait between: the change is made while the notification is
    // delivered.
    EXPECT_EQ(message->state(), MCMsgState::Failed);
    // The list has exactly one entry, so the earlier "sent" added nothing and the failure was
    // counted once.
    EXPECT_EQ(reports.events, QStringList{QStringLiteral("send file message | take photo")});
}

// A photo sent to a contact carries what its usage reports tell: its size as taken and as sent, the
// network, the two services and the user's tries. Accepting again changes nothing of a file that has no
// download to start.
TEST(FileAgent, ASentPhotoCarriesItsReportKeysAndAcceptingADoneFileChangesNothing) {
    sharingtest::AppFolder folder;
    sharingtest::RecordedReports reports;
    auto maria = std::make_shared<Buddy>(QStringLiteral("maria@example.test"), IMContactHandle());
    maria->updateInfo({{QStringLiteral("pid"), QStringLiteral("ivan@example.test|mmp|maria@example.test")}});
    const auto agent = MCFileAgent::create(nullptr);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    const MCMsgPtr photo = agent->sendPhoto(picture, maria, false);
    ASSERT_TRUE(photo);
    const QVariantMap info = photo->operationInfo();
    // A picture of 64 by 48 is sent as it is: both sizes read "64x48" and IsResized is 0.
    EXPECT_EQ(info.value(QStringLiteral("OriginalResolution")), QStringLiteral("64x48"));
    EXPECT_EQ(info.value(QStringLiteral("Resolution")), QStringLiteral("64x48"));
    EXPECT_EQ(info.value(QStringLiteral("IsResized")).toInt(), 0);
    EXPECT_EQ(info.value(QStringLiteral("Network")), QStringLiteral("ReachableViaWiFi"));
    EXPECT_TRUE(info.contains(QStringLiteral("SenderProtocol")));
    EXPECT_EQ(info.value(QStringLiteral("ReceiverProtocol")), maria->service());
    // The key is there from the start with 0, before any try of the user's.
    EXPECT_EQ(info.value(QStringLiteral("RetryCount")).toInt(), 0);

    const MCMsgPtr done =
        sharingtest::fileMessage(90, MCMsgType::Photo, false, FS::Done, MCMsgState::Received);
    // The whole row is kept for comparison, because OK is also the answer when there is nothing to
    // do.
    const KVMessage before = done->row();
    EXPECT_EQ(agent->reAcceptMsg(done), MCMsgResult::OK);
    EXPECT_EQ(done->row(), before);
    EXPECT_EQ(agent->reAcceptMsg(photo), MCMsgResult::OK);
    // Try Again after a failed thumbnail fetches the file itself.
    const MCMsgPtr noThumbnail =
        sharingtest::fileMessage(91, MCMsgType::Photo, false, FS::Thumbnail, MCMsgState::Failed);
    EXPECT_EQ(agent->reAcceptMsg(noThumbnail), MCMsgResult::OK);
    // The state moves from Thumbnail to Download instead of asking for the thumbnail again, and
    // the message leaves Failed for InProgress.
    EXPECT_EQ(noThumbnail->fileMessageState(), FS::Download);
    EXPECT_EQ(noThumbnail->state(), MCMsgState::InProgress);
    // The default manager is shared by the process; it is ended while the test's app folder still
    // exists.
    MCFileSharingManager::endDefaultManager();
}
