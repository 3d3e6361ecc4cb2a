#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/store/messagedatabase.h"
#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using FS = MCFileMessageState;
using sharingtest::fileMessage;

namespace {

// A step that runs until the test ends it.
class ManualStep final : public MCFileSharingBaseOperation {
public:
    using MCFileSharingBaseOperation::MCFileSharingBaseOperation;
    int run() override {
        reportStart();
        return startable ? 1 : 0;
    }
    int cancel() override {
        cancelled = true;
        return MCFileSharingBaseOperation::cancel();
    }
    int suspend() override {
        ++suspends;
        return 0;
    }
    bool startable = true;
    bool cancelled = false;
    int suspends = 0;
};

// Counts the notifications of one name.
class Count {
public:
    explicit Count(const QString& name, const void* sender = nullptr) {
        platform::NotificationCenter::instance().observe(
            name, &context_,
            [this](const platform::Notification& n) {
                ++count;
                last = n;
            },
            sender);
    }
    int count = 0;
    platform::Notification last;

private:
    QObject context_;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
        manager = std::make_unique<MCFileSharingManager>(nullptr, folder.path(QStringLiteral("files.plist")));
        manager->setOperationFactory(
            [this](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                   MCLimitedOperationQueue* queue) -> std::shared_ptr<MISharingManagerOperation> {
                auto step = std::make_shared<ManualStep>(message, delegate, queue);
                step->startable = startable;
                steps.append(step);
                return step;
            });
        manager->start();
    }
    // Starts `other`, its steps landing in `steps`.
    void recordSteps(MCFileSharingManager& other) {
        other.setOperationFactory([this](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                                         MCLimitedOperationQueue* queue) {
            auto step = std::make_shared<ManualStep>(message, delegate, queue);
            steps.append(step);
            return std::static_pointer_cast<MISharingManagerOperation>(step);
        });
        other.start();
    }
    void advance(std::int64_t ms) {
        clock.clock.advance(ms);
        QCoreApplication::processEvents();
    }
    void saved(const MCMsgPtr& message, MCFileSharingManager* to = nullptr) {
        (to ? to : manager.get())
            ->processSavedMessages(
                {{message->peerBuddyPID(),
                  QVariantMap{{QStringLiteral("updated_messages"),
                               QVariantList{QVariantMap{
                                   {QStringLiteral("localId"), quint64(message->localId())}}}}}}});
    }

    sharingtest::AppFolder folder;
    platform::FakeClockScope clock;
    std::unique_ptr<MCFileSharingManager> manager;
    QList<std::shared_ptr<ManualStep>> steps;
    bool startable = true;
};

} // namespace

TEST_F(ManagerTest, AnOutgoingPhotoRunsThroughItsStepsOneAtATime) {
    const MCMsgPtr message = fileMessage(1, MCMsgType::Photo, true, FS::PrepareUpload);
    int sounds = 0;
    manager->setLinkSentSound([&sounds] { ++sounds; });
    manager->processMessage(message);
    manager->processMessage(message);
    EXPECT_EQ(manager->pendingCount(), 1);
    const FS expected[] = {FS::Upload, FS::CheckAvailability, FS::SendFileUrl, FS::Done};
    for (FS next : expected) {
        advance(100);
        ASSERT_EQ(steps.size(), 1);
        EXPECT_TRUE(manager->isMessageProcessingRightNow(1));
        EXPECT_EQ(sounds, 0);
        const auto step = steps.takeFirst();
        step->reportSuccess();
        QCoreApplication::processEvents();
        EXPECT_EQ(message->fileMessageState(), next);
        // The next step waits until the change is stored.
        EXPECT_TRUE(manager->isWaitingForSave(1));
        advance(100);
        EXPECT_TRUE(steps.isEmpty());
        saved(message);
    }
    EXPECT_EQ(message->state(), MCMsgState::Sent);
    EXPECT_EQ(sounds, 1); // the link went out
    advance(100);
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(ManagerTest, NotReadyWaitsInProgressWithGrowingWaitsAndIdlePassesBackOff) {
    const MCMsgPtr message = fileMessage(2, MCMsgType::Photo, true, FS::CheckAvailability);
    manager->processMessage(message);
    const std::int64_t waits[] = {2000, 4000, 8000};
    for (std::int64_t wait : waits) {
        advance(100);
        ASSERT_EQ(steps.size(), 1);
        steps.takeFirst()->retryLater();
        EXPECT_EQ(message->state(), MCMsgState::InProgress);
        EXPECT_EQ(message->fileMessageState(), FS::CheckAvailability);
        saved(message);
        advance(100); // a pass that finds the message waiting
        EXPECT_TRUE(steps.isEmpty());
        EXPECT_NEAR(double(manager->nextTimerIntervalMs()), double(wait - 100), 150);
        advance(wait);
    }
    ASSERT_EQ(steps.size(), 1);
    steps.takeFirst()->reportSuccess();
    EXPECT_EQ(message->fileMessageState(), FS::SendFileUrl);
    EXPECT_FALSE(message->operationInfo().contains(kFileRetryTimeoutKey));

    // With nothing to do, passes back off to five minutes.
    saved(message);
    advance(100);
    steps.takeFirst()->reportSuccess();
    saved(message);
    QCoreApplication::processEvents(); // the pass that the stored change starts
    std::int64_t interval = 0;
    QList<std::int64_t> intervals;
    for (int i = 0; i < 10; ++i) {
        advance(std::max<std::int64_t>(interval, 100));
        interval = manager->nextTimerIntervalMs();
        intervals.append(interval);
    }
    EXPECT_EQ(intervals,
              (QList<std::int64_t>{2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}));
}

TEST_F(ManagerTest, RefusedStepsFailOnceAndIncomingLinksThatAreNoPhotosBecomeText) {
    startable = false;
    const MCMsgPtr download = fileMessage(3, MCMsgType::Photo, false, FS::Download);
    manager->processMessage(download);
    advance(100);
    EXPECT_EQ(download->state(), MCMsgState::Failed);
    EXPECT_EQ(download->fileMessageState(), FS::Download);
    saved(download);
    steps.clear();
    advance(100);
    EXPECT_TRUE(steps.isEmpty()); // not taken again and again

    startable = true;
    const MCMsgPtr link = fileMessage(4, MCMsgType::File, false, FS::HostInfo);
    link->setText(QStringLiteral("http://files.kvim.invalid/get/abc"));
    manager->processMessage(link);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    steps.takeFirst()->reportFail();
    EXPECT_EQ(link->type(), std::int32_t(MCMsgType::Text));
    EXPECT_EQ(link->state(), MCMsgState::Received);
    EXPECT_FALSE(filerecords::descriptorOf(*link));

    // A refused message that is received or done keeps its states, and is still stored and announced.
    for (const auto& [fileState, state] :
         {std::pair{FS::Done, MCMsgState::Sent}, std::pair{FS::Download, MCMsgState::Received}}) {
        const MCMsgPtr finished = fileMessage(5, MCMsgType::Photo, false, fileState, state);
        int announced = 0;
        QObject listener;
        platform::NotificationCenter::instance().observe(
            kMsgStateChangedNotification, &listener,
            [&announced](const platform::Notification&) { ++announced; }, finished.get());
        manager->queueCannotProcessMessage(nullptr, finished);
        QCoreApplication::processEvents();
        EXPECT_EQ(finished->state(), state);
        EXPECT_EQ(finished->fileMessageState(), fileState);
        EXPECT_TRUE(manager->isWaitingForSave(5));
        EXPECT_EQ(announced, 1);
        saved(finished);
    }
}

// A deleted message and a download the user cancelled both stop their running step and are not taken
// again; only the deleted one loses its file record and progress.
TEST_F(ManagerTest, ADeletedOrCancelledMessageStopsItsRunningStep) {
    struct Case {
        bool deleted;
        FS state;
        bool outgoing;
    } const cases[] = {{true, FS::Upload, true}, {false, FS::Download, false}};
    std::uint64_t id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        steps.clear();
        const MCMsgPtr message = fileMessage(id, MCMsgType::Photo, c.outgoing, c.state);
        manager->processMessage(message);
        advance(100);
        ASSERT_EQ(steps.size(), 1);
        const auto step = steps.first();
        MCFileDescriptor descriptor;
        descriptor.localFileId = QStringLiteral("f%1").arg(id);
        filerecords::setDescriptor(*message, descriptor);
        manager->filesDb().saveCachedFileInfoForMsg(*message);
        const auto listed = [&] {
            const QList<MCCachedFileInfo> entries = manager->filesDb().entries();
            return std::any_of(entries.begin(), entries.end(),
                               [&](const MCCachedFileInfo& e) { return e.msgLocalId == id; });
        };
        ASSERT_TRUE(listed());
        MCFileSharingProgressHelper::defaultHelper().setProgressForMessage(message.get(), 10, 100);
        c.deleted ? manager->removeMessage(message) : manager->stopMessage(message);
        EXPECT_TRUE(step->cancelled);
        EXPECT_FALSE(manager->isMessageProcessingRightNow(id));
        EXPECT_EQ(manager->queueForFileMessageState(c.state)->operationCount(), 0);
        EXPECT_EQ(message->fileMessageState(), c.state); // nothing moved on after it
        advance(100);
        EXPECT_EQ(steps.size(), 1);
        EXPECT_EQ(MCFileSharingProgressHelper::defaultHelper().hasProgressForMessage(message.get()),
                  !c.deleted);
        EXPECT_EQ(listed(), !c.deleted);
        ++id;
    }
}

TEST_F(ManagerTest, QueuesTakeNoMoreThanTheirLimit) {
    for (std::uint64_t id = 10; id < 13; ++id) {
        manager->processMessage(fileMessage(id, MCMsgType::Video, true, FS::Upload));
    }
    advance(100);
    EXPECT_EQ(steps.size(), 2);
    EXPECT_TRUE(manager->queueForFileMessageState(FS::Upload)->isFull());
    steps.takeFirst()->reportFail();
    advance(100);
    EXPECT_EQ(steps.size(), 2);
}

TEST_F(ManagerTest, AChatReloadingAnOlderRowTakesTheTransferNoStepBack) {
    const MCMsgPtr message = fileMessage(9, MCMsgType::Video, true, FS::Upload);
    manager->processMessage(message);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    const KVMessage before = message->row();
    QVariantMap info = message->operationInfo();
    info.insert(QStringLiteral("uploaded"), QStringLiteral("codes"));
    message->setOperationInfo(info);
    steps.takeFirst()->reportSuccess();
    ASSERT_EQ(message->fileMessageState(), FS::CheckAvailability);
    // The open chat puts back the row it read before the step's end was stored.
    message->setInnerMessage(before);
    saved(message);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(message->fileMessageState(), FS::CheckAvailability);
    EXPECT_EQ(message->operationInfo().value(QStringLiteral("uploaded")).toString(), QStringLiteral("codes"));
}

// A chat that reads a file being sent from the store gets the object the manager works on, not a copy of
// the stored row that stays at its first step for good (a full progress bar under a sent photo).
TEST_F(ManagerTest, AChatReadingAMessageInWorkGetsTheManagersObject) {
    auto store = std::make_shared<MessageDatabase>(folder.path(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    KVMessageManager history(store);
    KVMessageManager::setShared(&history);
    const MCMsgPtr message = fileMessage(12, MCMsgType::Photo, true, FS::PrepareUpload);
    manager->processMessage(message);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) { return txn.insert(message->row()); }),
              StoreStatus::Ok);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    steps.takeFirst()->reportSuccess();
    EXPECT_EQ(history.getByLocalIds({12}).value(0), message);
    EXPECT_EQ(history.getByLocalId(12), message);
    EXPECT_EQ(history.getByLocalId(12)->fileMessageState(), FS::Upload);
    KVMessageManager::setShared(nullptr);
}

// With downloads set to "never" a received photo waits in the store with its thumbnail; switching to
// "always" downloads it 3 s later, from the store, without the chat asking.
TEST_F(ManagerTest, SwitchingAutomaticDownloadOnFetchesTheStoredWaitingFiles) {
    auto store = std::make_shared<MessageDatabase>(folder.path(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 0);
    MCFileSharingManager fromStore(store, folder.path(QStringLiteral("files2.plist")));
    QList<MCFileMessageState> started;
    fromStore.setOperationFactory([&](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                                      MCLimitedOperationQueue* queue) {
        started.append(message->fileMessageState());
        auto step = std::make_shared<ManualStep>(message, delegate, queue);
        steps.append(step);
        return std::static_pointer_cast<MISharingManagerOperation>(step);
    });
    fromStore.start();
    const MCMsgPtr waiting =
        fileMessage(30, MCMsgType::Photo, false, FS::WaitForAccept, MCMsgState::Received);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) { return txn.insert(waiting->row()); }),
              StoreStatus::Ok);
    advance(10'000);
    EXPECT_TRUE(started.isEmpty());
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
    platform::NotificationCenter::instance().post(kFileAutoacceptChangedNotification);
    advance(2'900);
    EXPECT_TRUE(started.isEmpty());
    advance(200);
    EXPECT_EQ(started, QList<MCFileMessageState>{FS::Download});
}

// A step's end reaches the store a moment after it happened, and the store may first announce an older
// save of the message (the one of the step's start): the passes meanwhile must not take the finished
// download again from that older row.
TEST_F(ManagerTest, AFinishedStepIsNotTakenAgainFromAnOlderRowOfTheStore) {
    auto store = std::make_shared<MessageDatabase>(folder.path(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    MCFileSharingManager fromStore(store, folder.path(QStringLiteral("files2.plist")));
    recordSteps(fromStore);
    const MCMsgPtr message = fileMessage(31, MCMsgType::Photo, false, FS::Download);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) { return txn.insert(message->row()); }),
              StoreStatus::Ok);
    fromStore.processMessage(message);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    steps.takeFirst()->reportSuccess();
    ASSERT_EQ(message->fileMessageState(), FS::Done);
    saved(message, &fromStore);
    for (int pass = 0; pass < 5; ++pass) {
        advance(3'000);
    }
    EXPECT_TRUE(steps.isEmpty());
    // The user's retry still runs the step.
    message->setFileMessageState(FS::Download);
    message->setState(MCMsgState::InProgress);
    fromStore.processMessage(message);
    advance(100);
    EXPECT_EQ(steps.size(), 1);
}

// A failed photo and a failed download keep the retry dates of their last tries: the idle manager backs
// off past them, and wakes for the date of an availability check that still waits.
TEST_F(ManagerTest, FailedTransfersWithPastRetryDatesLeaveTheIdleManagerBackingOff) {
    auto store = std::make_shared<MessageDatabase>(folder.path(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    const QDateTime now = platform::Clock::instance().now();
    const auto failed = [&](std::uint64_t id, MCMsgType type, bool outgoing, FS fileState) {
        MCMsgPtr message = fileMessage(id, type, outgoing, fileState, MCMsgState::Failed);
        message->setFileOperationRetryDate(now.addSecs(-60));
        return message->row();
    };
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) {
        return txn.insert(failed(40, MCMsgType::Photo, true, FS::CheckAvailability)) &&
               txn.insert(failed(41, MCMsgType::Photo, false, FS::Download));
    }),
              StoreStatus::Ok);
    MCFileSharingManager fromStore(store, folder.path(QStringLiteral("files2.plist")));
    recordSteps(fromStore);
    QList<std::int64_t> intervals;
    for (int i = 0; i < 4; ++i) {
        advance(std::max<std::int64_t>(fromStore.nextTimerIntervalMs(), 100));
        intervals.append(fromStore.nextTimerIntervalMs());
    }
    EXPECT_EQ(intervals, (QList<std::int64_t>{2000, 4000, 8000, 16000}));
    EXPECT_TRUE(steps.isEmpty());

    const MCMsgPtr waiting = fileMessage(42, MCMsgType::Photo, true, FS::CheckAvailability);
    // Due 5 s after the next idle pass.
    waiting->setFileOperationRetryDate(platform::Clock::instance().now().addSecs(21));
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) { return txn.insert(waiting->row()); }),
              StoreStatus::Ok);
    advance(16000);
    EXPECT_NEAR(double(fromStore.nextTimerIntervalMs()), 5000, 150);
    advance(5000);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first()->msg()->localId(), 42U);
}

// A received photo whose thumbnail was still being made from its file when the app was killed: its row
// asks for one as soon as it shows, which may be before the manager has started; the thumbnail comes
// once it has.
TEST_F(ManagerTest, AThumbnailAskedForBeforeTheStartIsMadeOnceStarted) {
    ASSERT_TRUE(QDir().mkpath(MCFileSharingFolders::sharedFilesDirPath()));
    QImage blue(640, 480, QImage::Format_RGB32);
    blue.fill(QColor(10, 40, 200));
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("0123456789abcdef0123456789abcdef");
    descriptor.fileExtension = QStringLiteral("jpg");
    ASSERT_TRUE(blue.save(descriptor.filePath(), "JPEG"));
    MCFileXferProtocolInfo host;
    host.hostFileUrl = QStringLiteral("http://127.0.0.1:9/dl/Lake1");
    host.hostThumbUrl = QStringLiteral("http://127.0.0.1:9/static/Lake1");
    const MCMsgPtr message = fileMessage(50, MCMsgType::Photo, false, FS::Done, MCMsgState::Received);
    filerecords::setDescriptor(*message, descriptor);
    filerecords::setHostInfo(*message, host);
    const QString key = MCThumbnailCache::keyForURL(host.hostThumbUrl);

    MCFileSharingManager early(nullptr, folder.path(QStringLiteral("files2.plist")));
    const auto hasThumbnail = [&] {
        return filerecords::descriptorOf(*message)->thumbnailCacheId() == key &&
               MCThumbnailCache::hasDataForKey(key);
    };
    early.generateThumbnailForMessageAsync(message);
    advance(1000);
    EXPECT_FALSE(tivra::test::waitUntil(hasThumbnail, 300));
    early.start();
    EXPECT_TRUE(tivra::test::waitUntil(hasThumbnail, 10000));
}

// Two objects of one message handed over: the first stays the pending one, and its step gets it.
// A chat that reads the message then gets the object that works.
TEST_F(ManagerTest, TheFirstPendingEntryOfAMessageStays) {
    auto store = std::make_shared<MessageDatabase>(folder.path(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    KVMessageManager history(store);
    KVMessageManager::setShared(&history);
    const MCMsgPtr first = fileMessage(60, MCMsgType::Photo, true, FS::Upload);
    const MCMsgPtr second = fileMessage(60, MCMsgType::Photo, true, FS::Upload);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& txn) { return txn.insert(first->row()); }),
              StoreStatus::Ok);
    manager->processMessage(first);
    manager->processMessage(second);
    EXPECT_EQ(manager->pendingCount(), 1);
    EXPECT_EQ(history.getByLocalId(60), first);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first()->msg(), first);
    KVMessageManager::setShared(nullptr);
}

// The store's answer for a change frees its message, and the next step starts then, not at a later
// timer; an answer that frees nothing starts nothing.
TEST_F(ManagerTest, AStoredChangeStartsTheNextStepAtOnce) {
    const MCMsgPtr message = fileMessage(61, MCMsgType::Photo, true, FS::PrepareUpload);
    manager->processMessage(message);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    steps.takeFirst()->reportSuccess();
    advance(100);
    ASSERT_TRUE(steps.isEmpty());
    const std::int64_t armed = manager->nextTimerIntervalMs();
    saved(fileMessage(99, MCMsgType::Photo, true, FS::Upload));
    QCoreApplication::processEvents();
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(manager->nextTimerIntervalMs(), armed);
    saved(message);
    QCoreApplication::processEvents();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first()->msg()->fileMessageState(), FS::Upload);
}

// Suspending and resuming are told to the queues, which leave the running steps to the file agent; a
// deleted message in work is named to the queues, a pending one only leaves the list.
TEST_F(ManagerTest, SuspendResumeAndRemovalAreToldToTheQueues) {
    Count suspended(kSuspendFileOperationQueueNotification);
    Count resumed(kResumeFileOperationQueueNotification);
    Count removed(kFileQueueRemoveMessageNotification);
    const MCMsgPtr running = fileMessage(62, MCMsgType::Photo, true, FS::Upload);
    manager->processMessage(running);
    advance(100);
    ASSERT_EQ(steps.size(), 1);

    manager->suspend();
    EXPECT_EQ(suspended.count, 1);
    EXPECT_EQ(manager->activityState(), 1);
    EXPECT_EQ(steps.first()->suspends, 0);
    platform::NotificationCenter::instance().post(kAppDidBecomeActiveNotification);
    EXPECT_EQ(resumed.count, 1);
    EXPECT_EQ(manager->activityState(), 0);

    const MCMsgPtr pending = fileMessage(63, MCMsgType::Photo, true, FS::Upload, MCMsgState::Failed);
    manager->processMessage(pending);
    manager->removeMessage(pending);
    EXPECT_EQ(manager->pendingCount(), 0);
    EXPECT_EQ(removed.count, 0);
    manager->removeMessage(running);
    ASSERT_EQ(removed.count, 1);
    EXPECT_EQ(removed.last.userInfo.value(kFileQueueMessageKey).value<MCMsgPtr>(), running);
    EXPECT_TRUE(steps.first()->cancelled);
    EXPECT_EQ(manager->queueForFileMessageState(FS::Upload)->operationCount(), 0);
    EXPECT_FALSE(manager->isMessageProcessingRightNow(62));
}

// A message given by its info: pending once when a step may take it, announced either way.
TEST_F(ManagerTest, AMessageGivenByItsInfoIsPendingOnceAndAnnounced) {
    const MCMsgPtr original = fileMessage(64, MCMsgType::Video, true, FS::Upload);
    original->setText(QStringLiteral("clip"));
    original->setArchiveID(QStringLiteral("a64"));
    const MCMsgPtr light = MCFileSharingManager::getLightMsgFromMsg(original.get());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->localId(), 64U);
    EXPECT_EQ(light->type(), std::int32_t(MCMsgType::Video));
    EXPECT_EQ(light->fileMessageState(), FS::Upload);
    EXPECT_EQ(light->state(), MCMsgState::InProgress);
    EXPECT_TRUE(light->isOutgoing());
    EXPECT_EQ(light->text(), QStringLiteral("clip"));
    EXPECT_EQ(light->archiveID(), QStringLiteral("a64"));
    EXPECT_EQ(light->peerBuddyPID(), original->peerBuddyPID());
    EXPECT_EQ(light->operationInfo(), original->operationInfo());
    EXPECT_FALSE(MCFileSharingManager::getLightMsgFromMsg(nullptr));

    Count announced(kMsgStateChangedNotification);
    const QVariantMap info{{msginfo::kLocalId, quint64(64)},
                           {msginfo::kType, int(MCMsgType::Video)},
                           {msginfo::kState, int(MCMsgState::InProgress)},
                           {msginfo::kFileMessageState, int(FS::Upload)},
                           {msginfo::kIsOutgoing, true}};
    manager->processMessageWithInfo(info);
    manager->processMessageWithInfo(info);
    QVariantMap failed = info;
    failed.insert(msginfo::kLocalId, quint64(65));
    failed.insert(msginfo::kState, int(MCMsgState::Failed));
    manager->processMessageWithInfo(failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->pendingCount(), 1);
    EXPECT_EQ(announced.count, 3);
    advance(100);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first()->msg()->localId(), 64U);
}

// A queue's report of a reached retry limit turns a file not yet described or fetched into its text;
// any other message is only announced. A failure set by hand is stored and announced.
TEST_F(ManagerTest, ARetryLimitTurnsAnUnfetchedFileIntoTextAndAFailureIsStored) {
    const MCMsgPtr download = fileMessage(66, MCMsgType::Photo, false, FS::Download);
    download->setText(QStringLiteral("http://files.kvim.invalid/get/abc"));
    const MCMsgPtr upload = fileMessage(67, MCMsgType::Photo, true, FS::Upload);
    Count announced(kMsgStateChangedNotification, upload.get());
    manager->queueForFileMessageState(FS::Download)->maxRetryCountReachedForMessage(download);
    manager->queueForFileMessageState(FS::Upload)->maxRetryCountReachedForMessage(upload);
    QCoreApplication::processEvents();
    EXPECT_EQ(download->type(), std::int32_t(MCMsgType::Text));
    EXPECT_EQ(download->state(), MCMsgState::Received);
    EXPECT_EQ(upload->type(), std::int32_t(MCMsgType::Photo));
    EXPECT_EQ(announced.count, 1);

    manager->onMsgFailed(upload);
    QCoreApplication::processEvents();
    EXPECT_EQ(upload->state(), MCMsgState::Failed);
    EXPECT_TRUE(manager->isWaitingForSave(67));
    EXPECT_EQ(announced.count, 2);
}

// A signed-out account with a contact, its text and file agents, and the message engine over its own store.
class ManagerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterDataFolder(dir);
        ASSERT_FALSE(HasFatalFailure());
        platform::UserDefaults::standard().setValue(
            QStringLiteral("accounts"),
            QVariantList{QVariantMap{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                                     {ProfilesManager::kService, QStringLiteral("kvim")}}});
        ivan = apptest::startProfiles(false)->profileAtIndex(0);
        ASSERT_TRUE(ivan);
        IMContactHandle contact = ivan->cpp_profile()->createContact();
        {
            IMContactHandle::SafeAccessAs<IIMContact> a(&contact);
            a->setUid(QStringLiteral("maria@example.test"));
        }
        maria = Buddy::initBuddyForContact(contact);
        maria = maria ? maria : Buddy::onlyBuddyForContact(contact);
        ASSERT_TRUE(maria);
        texts = MCTextImAgent::create(ivan);
        files = MCFileAgent::create(ivan);
        ivan->setImAgent(texts);
        ivan->setFileAgent(files);
        engine = std::make_unique<KVMessageEngine>(dir.filePath(QStringLiteral("Documents")),
                                                   platform::UserDefaults::standard());
        engine->setContactExists([pid = maria->pid()](const QString& p) { return p == pid; });
        ASSERT_EQ(engine->start(), StoreStatus::Ok);
        KVMsgAccountDirectory::Account account;
        account.imAgent = texts;
        account.fileAgent = files;
        engine->directory()->setAccounts({{msginfo::profileUidFromPid(maria->pid()), account}});
        KVMsgProcessingManager::start();
    }
    void TearDown() override {
        engine.reset();
        maria.reset();
        texts.reset();
        files.reset();
        ivan.reset();
        apptest::stopProfiles();
        IMProfilesManager::instance()->clear();
        IMProfilesManager::setStorageDirectory({});
        apptest::leaveAppFolder();
    }

    QTemporaryDir dir;
    AccountPtr ivan;
    BuddyPtr maria;
    std::shared_ptr<MCTextImAgent> texts;
    std::shared_ptr<MCFileAgent> files;
    std::unique_ptr<KVMessageEngine> engine;
};

// A received link that turns out to be no photo or video is stored as the plain received text it came
// as: its row keeps its text, time, ids and chat, and no file step or failure is left in it (it kept
// file state 2 and result 2000: the text's store agent wrote neither).
TEST_F(ManagerStoreTest, ALinkThatIsNoPhotoOrVideoIsStoredAsAPlainReceivedText) {
    const QString pid = maria->pid();
    // The link as it arrived, and as the file agent stored it: waiting for its description.
    const QVariantMap arrived{{msginfo::kType, int(MCMsgType::File)},
                              {msginfo::kText, QStringLiteral("http://files.kvim.test/get/Pdf1")},
                              {msginfo::kBuddyPid, pid},
                              {msginfo::kArchiveId, QStringLiteral("a41")},
                              {msginfo::kDate, QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC)},
                              {msginfo::kIsOutgoing, false}};
    KVMessage link;
    ASSERT_TRUE(files->fillNewMessage(link, arrived));
    link.localId = 41;
    ASSERT_EQ(link.fileMessageState, int(FS::HostInfo));
    ASSERT_EQ(engine->store()->write([&](MessageDatabase::Transaction& t) { return t.insert(link); }),
              StoreStatus::Ok);
    const MCMsgPtr message = engine->messageManager()->getByLocalId(41);
    ASSERT_TRUE(message);
    message->setPeerBuddy(maria);

    QList<std::shared_ptr<ManualStep>> steps;
    MCFileSharingManager manager(engine->store(), dir.filePath(QStringLiteral("files.plist")));
    manager.setOperationFactory(
        [&](const MCMsgPtr& m, MISharingManagerOperationDelegate* delegate, MCLimitedOperationQueue* queue) {
            auto step = std::make_shared<ManualStep>(m, delegate, queue);
            steps.append(step);
            return std::static_pointer_cast<MISharingManagerOperation>(step);
        });
    manager.start();
    manager.processMessage(message);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !steps.isEmpty(); }, 10000));
    steps.takeFirst()->reportFail(); // the host describes no photo or video
    ASSERT_EQ(message->type(), int(MCMsgType::Text));
    const auto stored = [&] { return engine->store()->read().message(41); };
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return stored() && stored()->type == int(MCMsgType::Text); }, 10000));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return engine->processingManager()->isIdle(); }, 10000));

    // What the text's agent stores for the same text arriving as a text.
    QVariantMap asText = arrived;
    asText.insert(msginfo::kType, int(MCMsgType::Text));
    asText.insert(msginfo::kState, int(MCMsgState::Received));
    KVMessage plain;
    ASSERT_TRUE(texts->fillNewMessage(plain, asText));

    const KVMessage row = *stored();
    EXPECT_EQ(row.state, int(MCMsgState::Received));
    EXPECT_EQ(row.fileMessageState, plain.fileMessageState);
    EXPECT_EQ(row.result, plain.result);
    EXPECT_FALSE(row.fileOperationRetryDate.isValid());
    EXPECT_EQ(row.localId, link.localId);
    EXPECT_EQ(row.archiveID, link.archiveID);
    EXPECT_EQ(row.text, link.text);
    EXPECT_EQ(row.time, link.time);
    EXPECT_EQ(row.peerBuddyPID, pid);
    EXPECT_FALSE(row.outgoing);
    EXPECT_EQ(engine->store()->read().count(pid), 1);
    const MCMsgPtr readBack = MCMsg::wrap(row);
    EXPECT_FALSE(filerecords::descriptorOf(*readBack));
    EXPECT_FALSE(filerecords::hostInfoOf(*readBack));
}
