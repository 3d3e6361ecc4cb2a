#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "tests/Classes/filesharing/support.h"

#include <QCoreApplication>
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
    bool startable = true;
    bool cancelled = false;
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
    manager->processMessage(message);
    manager->processMessage(message);
    EXPECT_EQ(manager->pendingCount(), 1);
    const FS expected[] = {FS::Upload, FS::CheckAvailability, FS::SendFileUrl, FS::Done};
    for (FS next : expected) {
        advance(100);
        ASSERT_EQ(steps.size(), 1);
        EXPECT_TRUE(manager->isInWork(1));
        const auto step = steps.takeFirst();
        step->reportSuccess();
        EXPECT_EQ(message->fileMessageState(), next);
        // The next step waits until the change is stored.
        EXPECT_TRUE(manager->isWaitingForSave(1));
        advance(100);
        EXPECT_TRUE(steps.isEmpty());
        saved(message);
    }
    EXPECT_EQ(message->state(), MCMsgState::Sent);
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
        EXPECT_FALSE(manager->isInWork(id));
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
    fromStore.setOperationFactory([&](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                                      MCLimitedOperationQueue* queue) {
        auto step = std::make_shared<ManualStep>(message, delegate, queue);
        steps.append(step);
        return std::static_pointer_cast<MISharingManagerOperation>(step);
    });
    fromStore.start();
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
